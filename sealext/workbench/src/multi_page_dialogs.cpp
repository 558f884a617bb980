/*
 * Runs the straddle and multi-page seal dialogs from one dialog procedure, chosen by whether the
 * state's straddle pointer is set. The straddle dialog offers a seal type, a page layout and pages
 * per seal on an up-down control, and its range is reset whenever the layout changes. The
 * multi-page dialog offers a seal type and either all pages or a typed page list. On "确定" the
 * input is validated with the multi_page rules, messages go out through the show callback, and the
 * choice is written only when it is accepted. Exceptions are held in the state and rethrown by Run
 * after the dialog closes.
 */
#include "multi_page_dialogs.h"

#include <commctrl.h>

#include <exception>

#include "winsupport/win.h"
#include "workbench/multi_page.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {
namespace {

struct TDialogState {
  int pageCount;
  const TShowText* show;
  TStraddleChoice* straddle;
  TMultiPageChoice* multiPage;
  std::exception_ptr failure;  // raised again once the dialog is gone
};

TDialogState* State(HWND dialog) {
  return reinterpret_cast<TDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

int SealTypeOf(HWND dialog) {
  // 1 for the unit seal radio button, 2 for every other state.
  return IsDlgButtonChecked(dialog, IDC_SEAL_TYPE_UNIT) == BST_CHECKED ? 1 : 2;
}

// The up/down control's range and position for the chosen layout.
void ResetPagesPerSeal(HWND dialog, int pageCount) {
  // The combo index is used directly as the layout, so the order of items added in InitStraddle
  // must match the layout values.
  const int layout = int(SendDlgItemMessageW(dialog, IDC_SEAL_LAYOUT, CB_GETCURSEL, 0, 0));
  const int limit = LayoutPageLimit(pageCount, layout);
  // The range runs from 0 to the layout's page limit, and the position is reset to the default, at
  // most 20.
  SendDlgItemMessageW(dialog, IDC_PAGES_PER_SEAL_UPDOWN, UDM_SETRANGE32, 0, limit);
  SendDlgItemMessageW(dialog, IDC_PAGES_PER_SEAL_UPDOWN, UDM_SETPOS32, 0,
                      DefaultPagesPerSeal(pageCount, layout));
}

void InitStraddle(HWND dialog, TDialogState& state) {
  CheckRadioButton(dialog, IDC_SEAL_TYPE_UNIT, IDC_SEAL_TYPE_PERSONAL, IDC_SEAL_TYPE_UNIT);
  for (const wchar_t* item : {L"所有页面", L"奇数页面", L"偶数页面"})
    SendDlgItemMessageW(dialog, IDC_SEAL_LAYOUT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendDlgItemMessageW(dialog, IDC_SEAL_LAYOUT, CB_SETCURSEL, 0, 0);
  ResetPagesPerSeal(dialog, state.pageCount);
}

void InitMultiPage(HWND dialog, TDialogState& state) {
  CheckRadioButton(dialog, IDC_SEAL_TYPE_UNIT, IDC_SEAL_TYPE_PERSONAL, IDC_SEAL_TYPE_UNIT);
  CheckRadioButton(dialog, IDC_ALL_PAGES, IDC_PAGE_RANGE, IDC_ALL_PAGES);
  SetDlgItemTextW(dialog, IDC_PAGE_RANGE_TEXT,
                  win::Wide("1-" + std::to_string(state.pageCount)).c_str());
}

// "确定": true when the dialog may close with the choice filled.
bool AcceptStraddle(HWND dialog, TDialogState& state) {
  BOOL numeric = FALSE;
  // When the text is not a number, value is undefined, but the check then sees 0 and rejects it,
  // so it is never stored.
  const int value = int(GetDlgItemInt(dialog, IDC_PAGES_PER_SEAL, &numeric, TRUE));
  const int layout = int(SendDlgItemMessageW(dialog, IDC_SEAL_LAYOUT, CB_GETCURSEL, 0, 0));
  // Text that is no number counts as no pages.
  const TStraddleCheck check = CheckPagesPerSeal(numeric ? value : 0, state.pageCount, layout);
  if (!check.Message.empty()) (*state.show)(check.Message);
  if (!check.Accepted) return false;
  *state.straddle = {SealTypeOf(dialog), value, layout};
  return true;
}

bool AcceptMultiPage(HWND dialog, TDialogState& state) {
  // "All pages" is validated as the range 1-N.
  std::string text = "1-" + std::to_string(state.pageCount);
  if (IsDlgButtonChecked(dialog, IDC_ALL_PAGES) != BST_CHECKED) {
    wchar_t buffer[4096];
    // Text longer than the buffer is cut off before parsing.
    const int n = GetDlgItemTextW(dialog, IDC_PAGE_RANGE_TEXT, buffer, int(std::size(buffer)));
    text = win::Ansi(std::wstring(buffer, size_t(n)));
  }
  // An empty number such as "5-" throws here, ends the dialog with IDCANCEL through the catch in
  // DialogProc, and is rethrown by Run.
  const TSealPageList list = ParseSealPageList(text, state.pageCount);
  if (!list.Message.empty()) (*state.show)(list.Message);
  // An input with no pages, such as ",,,", keeps the dialog open without any message.
  if (list.Pages.empty()) return false;
  *state.multiPage = {SealTypeOf(dialog), list.Pages};
  return true;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto& state = *reinterpret_cast<TDialogState*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    state.straddle ? InitStraddle(dialog, state) : InitMultiPage(dialog, state);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  TDialogState* state = State(dialog);
  if (!state) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDC_SEAL_LAYOUT && code == CBN_SELCHANGE) {
    ResetPagesPerSeal(dialog, state->pageCount);
    return TRUE;
  }
  // Cancel is accepted with any notification code, while OK reacts only to BN_CLICKED.
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id == IDOK && code == BN_CLICKED) {
    // Nothing may be thrown through the system's dialog code.
    try {
      if (state->straddle ? AcceptStraddle(dialog, *state) : AcceptMultiPage(dialog, *state))
        EndDialog(dialog, IDOK);
    } catch (...) {
      state->failure = std::current_exception();
      EndDialog(dialog, IDCANCEL);
    }
    return TRUE;
  }
  return FALSE;
}

bool Run(HWND owner, int resource, TDialogState& state) {
  // The up-down control class must be registered before the dialog template creates one.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  const INT_PTR result = DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(resource), owner,
                                         &DialogProc, reinterpret_cast<LPARAM>(&state));
  // A stored failure is rethrown before the result is looked at.
  if (state.failure) std::rethrow_exception(state.failure);
  return result == IDOK;
}

}  // namespace

bool ShowStraddleDialog(HWND owner, int pageCount, const TShowText& show, TStraddleChoice& choice) {
  TDialogState state{pageCount, &show, &choice, nullptr, nullptr};
  return Run(owner, IDD_STRADDLE, state);
}

bool ShowMultiPageDialog(HWND owner, int pageCount, const TShowText& show,
                         TMultiPageChoice& choice) {
  TDialogState state{pageCount, &show, nullptr, &choice, nullptr};
  return Run(owner, IDD_MULTI_PAGE, state);
}

// The base UI refuses both choices.
bool TWorkbenchUi::ChooseStraddle(int, TStraddleChoice&) { return false; }
bool TWorkbenchUi::ChooseMultiPage(int, TMultiPageChoice&) { return false; }

}  // namespace seal::workbench
