// The watermark options and barcode dialogs. The code behind them only moves values between the
// controls and the choice; what "确定" accepts and what the preview says come from the caller.
#include <windows.h>

#include <exception>
#include <string>

#include "platform/temp.h"
#include "winsupport/win.h"
#include "workbench/message_window.h"
#include "workbench/watermark_ids.h"

namespace seal::workbench {
namespace {

// The buffer holds the reported length plus the terminator and then shrinks to the count actually
// copied, so a control with no text yields an empty string.
std::string ItemText(HWND dialog, int id) {
  const HWND item = GetDlgItem(dialog, id);
  std::wstring text(size_t(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(item, text.data(), int(text.size()))));
  return win::Ansi(text);
}

// Only a full check counts; an indeterminate button reads as unchecked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

// Lives on ChooseWatermark's stack for as long as the modal dialog runs; choice and accept point
// at the caller's objects.
struct TWatermarkState {
  TWatermarkChoice* choice;
  const std::function<bool(int)>* accept;
  std::exception_ptr failure;  // raised again once the dialog is gone
};

INT_PTR CALLBACK WatermarkProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The state pointer arrives as the dialog's init parameter and is kept in DWLP_USER so that
    // later messages can reach it; messages that come before WM_INITDIALOG find zero there and are
    // left to the default handling.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    const auto& state = *reinterpret_cast<TWatermarkState*>(lParam);
    // Placement 1 selects automatic and Type 1 selects optical; any other value selects manual or
    // digital.
    CheckRadioButton(dialog, IDC_WATER_MANUAL, IDC_WATER_AUTOMATIC,
                     state.choice->Placement == 1 ? IDC_WATER_AUTOMATIC : IDC_WATER_MANUAL);
    CheckRadioButton(dialog, IDC_WATER_DIGITAL, IDC_WATER_OPTICAL,
                     state.choice->Type == 1 ? IDC_WATER_OPTICAL : IDC_WATER_DIGITAL);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* state = reinterpret_cast<TWatermarkState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state) return FALSE;
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
    // Nothing may be thrown through the system's dialog code.
    try {
      const int type = Checked(dialog, IDC_WATER_OPTICAL) ? 1 : 0;
      // accept sees the chosen type before anything is stored; when it returns false the dialog
      // stays open and the caller's choice is untouched.
      if ((*state->accept)(type)) {
        *state->choice = {Checked(dialog, IDC_WATER_AUTOMATIC) ? 1 : 0, type};
        EndDialog(dialog, IDOK);
      }
    } catch (...) {
      // The dialog closes as cancelled, and ChooseWatermark rethrows the stored exception once
      // DialogBoxParamW has returned.
      state->failure = std::current_exception();
      EndDialog(dialog, IDCANCEL);
    }
    return TRUE;
  }
  return FALSE;
}

// choice is a copy, so edits reach the caller only when ChooseBarcode sees IDOK.
struct TBarcodeState {
  TBarcodeChoice choice;
  const std::function<std::string(const TBarcodeChoice&)>* text;
  bool ready = false;  // edits made while the dialog fills its fields are no changes
  std::exception_ptr failure;
};

// Takes every field from the controls, whether or not it is enabled, so a disabled part keeps its
// text in the result.
TBarcodeChoice Read(HWND dialog) {
  TBarcodeChoice c;
  c.DocumentNumber = Checked(dialog, IDC_BARCODE_NUMBER);
  c.DocumentNumberText = ItemText(dialog, IDC_BARCODE_NUMBER_TEXT);
  c.Owner = Checked(dialog, IDC_BARCODE_OWNER);
  c.OwnerText = ItemText(dialog, IDC_BARCODE_OWNER_TEXT);
  c.Date = Checked(dialog, IDC_BARCODE_DATE);
  c.Time = Checked(dialog, IDC_BARCODE_TIME);
  c.Custom = Checked(dialog, IDC_BARCODE_CUSTOM);
  c.CustomText = ItemText(dialog, IDC_BARCODE_CUSTOM_TEXT);
  c.Qr = Checked(dialog, IDC_BARCODE_QR);
  return c;
}

// The custom text stands alone: the other parts are disabled while it is chosen.
void Refresh(HWND dialog, TBarcodeState& state) {
  state.choice = Read(dialog);
  for (const int id :
       {IDC_BARCODE_NUMBER, IDC_BARCODE_NUMBER_TEXT, IDC_BARCODE_NEW_NUMBER, IDC_BARCODE_OWNER,
        IDC_BARCODE_OWNER_TEXT, IDC_BARCODE_DATE, IDC_BARCODE_TIME})
    EnableWindow(GetDlgItem(dialog, id), !state.choice.Custom);
  // The caller's text function builds the preview from the current controls; if it throws, the
  // callers of Refresh catch the exception and close the dialog.
  SetDlgItemTextW(dialog, IDC_BARCODE_PREVIEW, win::Wide((*state.text)(state.choice)).c_str());
}

INT_PTR CALLBACK BarcodeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto& state = *reinterpret_cast<TBarcodeState*>(lParam);
    const TBarcodeChoice& c = state.choice;
    Check(dialog, IDC_BARCODE_NUMBER, c.DocumentNumber);
    SetDlgItemTextW(dialog, IDC_BARCODE_NUMBER_TEXT, win::Wide(c.DocumentNumberText).c_str());
    Check(dialog, IDC_BARCODE_OWNER, c.Owner);
    SetDlgItemTextW(dialog, IDC_BARCODE_OWNER_TEXT, win::Wide(c.OwnerText).c_str());
    Check(dialog, IDC_BARCODE_DATE, c.Date);
    Check(dialog, IDC_BARCODE_TIME, c.Time);
    Check(dialog, IDC_BARCODE_CUSTOM, c.Custom);
    SetDlgItemTextW(dialog, IDC_BARCODE_CUSTOM_TEXT, win::Wide(c.CustomText).c_str());
    Check(dialog, IDC_BARCODE_QR, c.Qr);
    // The field edits above have already sent their EN_CHANGE notifications, which the ready check
    // turned away, so Refresh builds the preview just once here.
    state.ready = true;
    try {
      Refresh(dialog, state);
    } catch (...) {
      state.failure = std::current_exception();
      EndDialog(dialog, IDCANCEL);
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* state = reinterpret_cast<TBarcodeState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state || !state->ready) return FALSE;
  // A button click with an id anywhere from IDC_BARCODE_NUMBER through IDC_BARCODE_QR refreshes
  // the preview, as do edits to the three text fields; other commands return FALSE.
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  try {
    if (id == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
    } else if (id == IDOK && code == BN_CLICKED) {
      // The choice is read again from the controls rather than taken from the last Refresh.
      state->choice = Read(dialog);
      EndDialog(dialog, IDOK);
    } else if (id == IDC_BARCODE_NEW_NUMBER && code == BN_CLICKED) {
      // Setting the text changes the field, which refreshes the preview.
      SetDlgItemTextW(dialog, IDC_BARCODE_NUMBER_TEXT, win::Wide(platform::RandomStem()).c_str());
    } else if ((code == EN_CHANGE &&
                (id == IDC_BARCODE_NUMBER_TEXT || id == IDC_BARCODE_OWNER_TEXT ||
                 id == IDC_BARCODE_CUSTOM_TEXT)) ||
               (code == BN_CLICKED && id >= IDC_BARCODE_NUMBER && id <= IDC_BARCODE_QR)) {
      Refresh(dialog, *state);
    } else {
      return FALSE;
    }
  } catch (...) {
    state->failure = std::current_exception();
    EndDialog(dialog, IDCANCEL);
  }
  return TRUE;
}

}  // namespace

// The base interface shows nothing and reports the dialog as declined, leaving choice as it was.
bool TWorkbenchUi::ChooseWatermark(TWatermarkChoice&, const std::function<bool(int)>&) {
  return false;
}

bool TWorkbenchUi::ChooseBarcode(TBarcodeChoice&,
                                 const std::function<std::string(const TBarcodeChoice&)>&) {
  return false;
}

// The owner window comes from m_owner when one is set; without it the dialog has no owner.
bool TWin32Ui::ChooseWatermark(TWatermarkChoice& choice, const std::function<bool(int)>& accept) {
  TWatermarkState state{&choice, &accept, nullptr};
  const INT_PTR result =
      DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(IDD_WATERMARK),
                      m_owner ? m_owner() : nullptr, &WatermarkProc, LPARAM(&state));
  // A failure inside the dialog procedure surfaces here, after the modal loop has ended, and takes
  // precedence over the dialog's result.
  if (state.failure) std::rethrow_exception(state.failure);
  return result == IDOK;
}

bool TWin32Ui::ChooseBarcode(TBarcodeChoice& choice,
                             const std::function<std::string(const TBarcodeChoice&)>& text) {
  // The caller's choice seeds the dialog and is overwritten only on OK; a cancel, a closed dialog
  // or a failed DialogBoxParamW leaves it as it was.
  TBarcodeState state{choice, &text, false, nullptr};
  const INT_PTR result =
      DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(IDD_BARCODE),
                      m_owner ? m_owner() : nullptr, &BarcodeProc, LPARAM(&state));
  if (state.failure) std::rethrow_exception(state.failure);
  if (result != IDOK) return false;
  choice = state.choice;
  return true;
}

}  // namespace seal::workbench
