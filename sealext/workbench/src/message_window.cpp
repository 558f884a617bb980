/*
 * Shows the workbench's own message window and forwards TWin32Ui's other prompts to the seal list,
 * straddle and multi-page dialogs. ShowMessage passes a TMessageRequest to MessageProc. On
 * WM_INITDIALOG, OnInitDialog sets the text, the icon and which buttons show, then Layout measures
 * the text in the control's font and sizes and positions every control and the window. Button
 * clicks are mapped to kResultYes, kResultNo or kResultCancel. Errors and boxes use the system
 * MessageBoxW instead.
 */
#include "workbench/message_window.h"

#include <algorithm>

#include "multi_page_dialogs.h"
#include "seal_list_dialog.h"
#include "winsupport/win.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {

namespace {

// Pixel metrics of the layout, besides the width rule of the header.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kRightMargin = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;

// information selects one OK button and the information icon; false selects Yes/No and the
// question icon.
struct TMessageRequest {
  std::wstring text;
  bool information;
};

SIZE MeasureText(HWND control, const std::wstring& text) {
  // The control's own font is selected before measuring so the size matches what the static will
  // draw; the old font is put back before the DC is released.
  HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only grows the empty rectangle to fit the text without drawing, with one row for
  // each line break since no wrapping width is given.
  DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Place(HWND dialog, int id, int x, int y, int width, int height) {
  SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Show(HWND dialog, int id, bool visible) {
  ShowWindow(GetDlgItem(dialog, id), visible ? SW_SHOW : SW_HIDE);
}

// Sizes the window to the text and puts it on top, in the middle of the screen.
void Layout(HWND dialog, const TMessageRequest& request) {
  HWND textControl = GetDlgItem(dialog, IDC_MESSAGE_TEXT);
  const SIZE text = MeasureText(textControl, request.text);
  const int width =
      MessageWindowWidth(request.information ? msInformation : msQuestion, int(text.cx));
  // The text row is at least as tall as the icon; a 16-pixel text is centred in 32 pixels at y =
  // 12 + (32 - 16) / 2 = 20.
  const int textHeight = std::max<int>(text.cy, kIconSize);
  Place(dialog, IDC_MESSAGE_ICON, kMargin, kMargin, kIconSize, kIconSize);
  Place(dialog, IDC_MESSAGE_TEXT, kPicturePanelWidth, kMargin + (textHeight - text.cy) / 2,
        width - kPicturePanelWidth - kRightMargin, text.cy);
  // With a 32-pixel row the buttons sit at 12 + 32 + 12 = 56, and the client height is 56 + 25 +
  // 12 = 93.
  const int buttonsY = kMargin + textHeight + kMargin;
  if (request.information) {
    Place(dialog, IDOK, (width - kButtonWidth) / 2, buttonsY, kButtonWidth, kButtonHeight);
  } else {
    // The Yes/No pair plus its gap is centred: at width 400, left = (400 - 158) / 2 = 121 and No
    // starts at 204.
    const int left = (width - 2 * kButtonWidth - kButtonGap) / 2;
    Place(dialog, IDYES, left, buttonsY, kButtonWidth, kButtonHeight);
    Place(dialog, IDNO, left + kButtonWidth + kButtonGap, buttonsY, kButtonWidth, kButtonHeight);
  }
  RECT frame{0, 0, width, buttonsY + kButtonHeight + kMargin};
  // Turns the wanted client size into the outer window size, taking the dialog's current styles
  // into account.
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int outerWidth = frame.right - frame.left, outerHeight = frame.bottom - frame.top;
  SetWindowPos(dialog, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2, outerWidth, outerHeight,
               SWP_NOACTIVATE);
}

BOOL OnInitDialog(HWND dialog, const TMessageRequest& request) {
  SetDlgItemTextW(dialog, IDC_MESSAGE_TEXT, request.text.c_str());
  Show(dialog, IDOK, request.information);
  Show(dialog, IDYES, !request.information);
  Show(dialog, IDNO, !request.information);
  Show(dialog, IDCANCEL, false);
  SendDlgItemMessageW(dialog, IDC_MESSAGE_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(
                          LoadIconW(nullptr, request.information ? IDI_INFORMATION : IDI_QUESTION)),
                      0);
  const int defaultButton = request.information ? IDOK : IDYES;
  // DM_SETDEFID makes Enter press Yes or OK.
  SendMessageW(dialog, DM_SETDEFID, WPARAM(defaultButton), 0);
  Layout(dialog, request);
  SetFocus(GetDlgItem(dialog, defaultButton));
  return FALSE;  // focus set here
}

int ResultOf(int button) {
  switch (button) {
    // OK and Yes both count as yes, so an information window answers kResultYes.
    case IDOK:
    case IDYES:
      return kResultYes;
    case IDNO:
      return kResultNo;
    default:
      return kResultCancel;
  }
}

INT_PTR CALLBACK MessageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, *reinterpret_cast<const TMessageRequest*>(lParam));
    case WM_COMMAND:
      // Esc also arrives as IDCANCEL with code 0, which equals BN_CLICKED, so it ends the dialog
      // as cancel even though that button is hidden.
      if (HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam);
        if (id == IDOK || id == IDYES || id == IDNO || id == IDCANCEL) {
          EndDialog(dialog, ResultOf(id));
          return TRUE;
        }
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// Never narrower than the style's minimum, whatever the text width.
int MessageWindowWidth(int style, int textWidth) {
  const int minimum = style == msInformation ? kInformationMinWidth : kQuestionMinWidth;
  return std::max(minimum, textWidth + kPicturePanelWidth + kRightMargin);
}

int TWin32Ui::ShowMessage(const std::string& text, int style) {
  const TMessageRequest request{win::Wide(text), style == msInformation};
  const INT_PTR result = DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(IDD_MESSAGE),
                                         m_owner ? m_owner() : nullptr, &MessageProc,
                                         reinterpret_cast<LPARAM>(&request));
  // Any other value, including -1 when the dialog could not be created, becomes kResultCancel.
  return result == kResultYes || result == kResultNo ? int(result) : kResultCancel;
}

void TWin32Ui::ShowError(const std::string& failure) {
  MessageBoxW(m_owner ? m_owner() : nullptr, win::Wide("Error: " + failure).c_str(), L"Error",
              MB_OK | MB_ICONERROR);
}

void TWin32Ui::ShowBox(const std::string& title, const std::string& text) {
  // ShowBox always uses the error icon, whatever the title.
  MessageBoxW(m_owner ? m_owner() : nullptr, win::Wide(text).c_str(), win::Wide(title).c_str(),
              MB_OK | MB_ICONERROR);
}

void TWin32Ui::ShowSealList(const std::vector<TSealListEntry>& entries,
                            const TSealListAction& onDoubleClick) {
  ShowSealListDialog(m_owner ? m_owner() : nullptr, entries, onDoubleClick);
}

bool TWin32Ui::ChooseStraddle(int pageCount, TStraddleChoice& choice) {
  return ShowStraddleDialog(
      m_owner ? m_owner() : nullptr, pageCount,
      [this](const std::string& text) { ShowMessage(text, msInformation); }, choice);
}

bool TWin32Ui::ChooseMultiPage(int pageCount, TMultiPageChoice& choice) {
  return ShowMultiPageDialog(
      m_owner ? m_owner() : nullptr, pageCount,
      [this](const std::string& text) { ShowMessage(text, msInformation); }, choice);
}

}  // namespace seal::workbench
