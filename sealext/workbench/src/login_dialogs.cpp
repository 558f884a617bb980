/*
 * Runs three modal dialogs that share one dialog procedure: a login form, a seal name chooser and
 * a PFX password prompt. Each public Show function fills a TDialogState with exactly one of its
 * pointers and hands it to Run. DialogPro stores the state in the window and dispatches "确定" by
 * which pointer is set: login, then check, otherwise the chooser. A callback's exception is caught
 * inside the procedure, ends the dialog with IDCANCEL, and is rethrown by Run once DialogBoxParamW
 * has returned. TWin32Ui forwards to these functions with its owner window, while the TWorkbenchUi
 * versions refuse: false or -1.
 */
#include "login_dialogs.h"

#include <exception>

#include "winsupport/win.h"
#include "workbench/message_window.h"
#include "workbench/resource_ids.h"
#include "workbench/server_link.h"

namespace seal::workbench {
namespace {

// One dialog's state: what runs on "确定", and a failure to raise once the dialog is gone
// (nothing may be thrown through the system's dialog code).
struct TDialogState {
  // Exactly one of login, names and check is set per dialog, and the set one picks both the init
  // steps and the "确定" handling.
  const TLoginAttempt* login = nullptr;
  const std::vector<std::string>* names = nullptr;
  const TPasswordCheck* check = nullptr;
  // Listbox index picked in the chooser; stays -1 unless "确定" ends it, and is -1 as well when
  // nothing was selected.
  int chosen = -1;
  std::exception_ptr failure;
};

// Null until WM_INITDIALOG stores the pointer, so messages before then find no state.
TDialogState* State(HWND dialog) {
  return reinterpret_cast<TDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The control's text; the caller wipes it when it is a secret.
std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // One extra character leaves room for the terminator GetWindowTextW writes; the resize then
  // trims to the count it actually copied.
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  std::string ansi = win::Ansi(text);
  Wipe(text);
  return ansi;
}

void FocusControl(HWND dialog, int id) {
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

// false hides the user and password fields, shows the wait panel and disables both buttons so no
// second request or cancel can start while the blocking call runs; UpdateWindow repaints at once,
// because no messages are pumped during the call.
void ShowFields(HWND dialog, bool fields) {
  for (const int id : {IDC_LOGIN_USER, IDC_LOGIN_PASSWORD})
    ShowWindow(GetDlgItem(dialog, id), fields ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_LOGIN_WAIT), fields ? SW_HIDE : SW_SHOW);
  EnableWindow(GetDlgItem(dialog, IDOK), fields);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), fields);
  UpdateWindow(dialog);
}

void OnLoginOk(HWND dialog, TDialogState& state) {
  // Enter in the user name field moves on to the password instead of logging in.
  if (GetFocus() == GetDlgItem(dialog, IDC_LOGIN_USER)) {
    FocusControl(dialog, IDC_LOGIN_PASSWORD);
    return;
  }
  // user is not wiped, only the password copy is.
  const std::string user = ControlText(dialog, IDC_LOGIN_USER);
  std::string password = ControlText(dialog, IDC_LOGIN_PASSWORD);
  // The panel stands over the fields while the request blocks this thread.
  ShowFields(dialog, false);
  // FocusUser is what remains when the attempt throws, but that case ends the dialog before the
  // value is used.
  TLoginStep step = TLoginStep::FocusUser;
  try {
    step = (*state.login)(user, password);
  } catch (...) {
    state.failure = std::current_exception();
  }
  // The wipe and the restore of the fields run whether the attempt returned or threw.
  Wipe(password);
  ShowFields(dialog, true);
  // A failure ends with IDCANCEL so that Run rethrows it; a plain refusal keeps the dialog open
  // and focuses the field the step names.
  if (state.failure || step == TLoginStep::Accepted) {
    EndDialog(dialog, state.failure ? IDCANCEL : IDOK);
    return;
  }
  FocusControl(dialog, step == TLoginStep::FocusPassword ? IDC_LOGIN_PASSWORD : IDC_LOGIN_USER);
}

void OnPasswordOk(HWND dialog, TDialogState& state) {
  std::string password = ControlText(dialog, IDC_PFX_PASSWORD);
  bool accepted = false;
  try {
    accepted = (*state.check)(password);
  } catch (...) {
    state.failure = std::current_exception();
  }
  Wipe(password);
  // A wrong password keeps the dialog open with focus back on the field; the edit's text is
  // cleared only when the dialog ends.
  if (accepted || state.failure) {
    // The edit's own copy goes too.
    SetDlgItemTextW(dialog, IDC_PFX_PASSWORD, L"");
    EndDialog(dialog, accepted ? IDOK : IDCANCEL);
    return;
  }
  FocusControl(dialog, IDC_PFX_PASSWORD);
}

void InitDialog(HWND dialog, TDialogState& state) {
  if (state.names) {
    for (const std::string& name : *state.names)
      SendDlgItemMessageW(dialog, IDC_SEAL_NAMES, LB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(win::Wide(name).c_str()));
    // With an empty list nothing gets selected, so LB_GETCURSEL later gives LB_ERR (-1) and the
    // chooser returns -1.
    SendDlgItemMessageW(dialog, IDC_SEAL_NAMES, LB_SETCURSEL, 0, 0);
  }
  // Caps the password edit at 256 characters.
  if (state.login) SendDlgItemMessageW(dialog, IDC_LOGIN_PASSWORD, EM_SETLIMITTEXT, 256, 0);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    InitDialog(dialog, *reinterpret_cast<TDialogState*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  TDialogState* state = State(dialog);
  if (!state) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (state->login) {
        OnLoginOk(dialog, *state);
      } else if (state->check) {
        OnPasswordOk(dialog, *state);
      } else {
        // LB_GETCURSEL's index equals the position in names, because the strings were added in
        // order to the listbox.
        state->chosen = int(SendDlgItemMessageW(dialog, IDC_SEAL_NAMES, LB_GETCURSEL, 0, 0));
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    case IDCANCEL:
      // Clears the PFX edit on cancel too, as on every other way the password dialog ends.
      if (state->check) SetDlgItemTextW(dialog, IDC_PFX_PASSWORD, L"");
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR Run(HWND owner, int resource, TDialogState& state) {
  const INT_PTR result = DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(resource), owner,
                                         &DialogProc, reinterpret_cast<LPARAM>(&state));
  // A stored failure takes priority over the return value, because that dialog still ended
  // normally with IDCANCEL.
  if (state.failure) std::rethrow_exception(state.failure);
  // -1 from DialogBoxParamW means the dialog could not be created.
  if (result == -1) win::ThrowLastError("DialogBoxParam");
  return result;
}

}  // namespace

bool ShowLoginDialog(HWND owner, const TLoginAttempt& attempt) {
  TDialogState state;
  state.login = &attempt;
  return Run(owner, IDD_LOGIN, state) == IDOK;
}

int ShowSealChooser(HWND owner, const std::vector<std::string>& names) {
  TDialogState state;
  state.names = &names;
  // Yields chosen only on IDOK; cancel gives -1 even if a row was selected.
  return Run(owner, IDD_CHOOSE_SEAL, state) == IDOK ? state.chosen : -1;
}

bool ShowPfxPasswordDialog(HWND owner, const TPasswordCheck& check) {
  TDialogState state;
  state.check = &check;
  return Run(owner, IDD_PFX_PASSWORD, state) == IDOK;
}

bool TWorkbenchUi::ShowLogin(const TLoginAttempt&) { return false; }
int TWorkbenchUi::ChooseSealName(const std::vector<std::string>&) { return -1; }
bool TWorkbenchUi::AskPfxPassword(const TPasswordCheck&) { return false; }

bool TWin32Ui::ShowLogin(const TLoginAttempt& attempt) {
  // The owner comes from the m_owner callback when one is set, otherwise the dialog has no owner.
  return ShowLoginDialog(m_owner ? m_owner() : nullptr, attempt);
}

int TWin32Ui::ChooseSealName(const std::vector<std::string>& names) {
  return ShowSealChooser(m_owner ? m_owner() : nullptr, names);
}

bool TWin32Ui::AskPfxPassword(const TPasswordCheck& check) {
  return ShowPfxPasswordDialog(m_owner ? m_owner() : nullptr, check);
}

}  // namespace seal::workbench
