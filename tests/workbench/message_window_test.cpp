// The message window and the error box as the user meets them: driven from a second thread
// that finds the window by its title, reads what it shows and presses a button.
#include "workbench/message_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "thread_dialogs.h"
#include "winsupport/win.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {
namespace {

using test::WaitForDialog;
using test::WindowTextOf;

struct Seen {
  std::vector<std::wstring> buttons;  // visible ones, left to right
  std::wstring text;
  int clientWidth = 0;
  int expectedWidth = 0;  // the width rule over the text as the window's font measures it
  bool topmost = false;
  bool centred = false;
  HWND owner = nullptr;
};

// Measures the text the control shows with the control's own font, then passes that extent to
// MessageWindowWidth, so the expected width comes from the same rule and font the window uses.
int MeasuredRule(HWND textControl, int style) {
  const std::wstring text = WindowTextOf(textControl);
  HDC dc = GetDC(textControl);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(textControl, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT with an empty rectangle draws nothing and grows r to the text's extent, so r.right
  // - r.left is the text width in pixels.
  DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(textControl, dc);
  return MessageWindowWidth(style, r.right - r.left);
}

// Runs show() on this thread while another reads the window titled title and then acts on it.
Seen Drive(const wchar_t* title, int style, const std::function<void(HWND)>& act,
           const std::function<void()>& show) {
  Seen seen;
  // The id is taken on the showing thread before the driver starts, so WaitForDialog searches this
  // thread's windows rather than the driver's.
  const DWORD showing = GetCurrentThreadId();
  // The driver captures seen by reference; that works because join happens before Drive returns
  // it.
  std::thread driver([&] {
    HWND window = WaitForDialog(showing, title);
    if (!window) return;
    std::vector<std::pair<int, std::wstring>> buttons;
    // Walks the window's direct children in z-order, which is why the buttons are sorted by
    // position afterwards.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t kind[32];
      GetClassNameW(child, kind, 32);
      // Hidden buttons are skipped, so seen.buttons holds only what the user can press.
      if (_wcsicmp(kind, L"Button") == 0 && IsWindowVisible(child)) {
        RECT r;
        GetWindowRect(child, &r);
        buttons.emplace_back(r.left, WindowTextOf(child));
      } else if (_wcsicmp(kind, L"Static") == 0 && !WindowTextOf(child).empty()) {
        seen.text = WindowTextOf(child);
      }
    }
    // The pairs sort by screen left edge first, so the captions end up in left-to-right order.
    std::sort(buttons.begin(), buttons.end());
    for (auto& b : buttons) seen.buttons.push_back(b.second);
    RECT client, outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    // GetClientRect always reports left as 0, so right is the client width.
    seen.clientWidth = client.right;
    if (HWND text = GetDlgItem(window, IDC_MESSAGE_TEXT))
      seen.expectedWidth = MeasuredRule(text, style);
    seen.topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // Compares the window's centre with the primary screen's. The 1-pixel tolerance absorbs the
    // integer halving of odd widths.
    const int dx = (outer.left + outer.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const int dy = (outer.top + outer.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    seen.centred = std::abs(dx) <= 1 && std::abs(dy) <= 1;
    seen.owner = GetWindow(window, GW_OWNER);
    // act runs last, because pressing a button or closing the window destroys what was just read.
    act(window);
  });
  // show() runs the modal window on this thread and returns only once the driver has closed it, so
  // join follows it.
  show();
  driver.join();
  return seen;
}

class MessageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader window is what ui hands out as the owner, which the tests compare against
    // seen.owner.
    reader.Reset(CreateWindowExW(0, L"STATIC", L"reader", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(reader);
  }
  win::UniqueWindow reader;
  // The callable returns the reader window each time the UI asks for an owner.
  TWin32Ui ui{[this] { return reader.Get(); }};
};

// BM_CLICK is sent from the driver thread to a button of the showing thread, so the call waits
// until that thread has handled the click.
void Press(HWND window, int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

TEST_F(MessageWindow, ButtonsResultsAndWidthFollowTheStyle) {
  const std::wstring info = L"\u786e\u5b9a(&O)", yes = L"\u662f(&Y)", no = L"\u5426(&N)";
  // 120 wide characters make the measured text exceed every minimum width, unlike the short texts.
  const std::string longText(120, 'W');
  const struct {
    int style;
    std::string text;
    int press;  // a button, or 0 to close the window
    std::vector<std::wstring> buttons;
    int result;
    int minimum;
  } cases[] = {
      {msInformation, "OK", IDOK, {info}, kResultYes, kInformationMinWidth},
      {msQuestion, "Go on?", IDYES, {yes, no}, kResultYes, kQuestionMinWidth},
      {msQuestion, "Go on?", IDNO, {yes, no}, kResultNo, kQuestionMinWidth},
      {msQuestion3, "Go on?", 0, {yes, no}, kResultCancel, kQuestionMinWidth},
      {msInformation, longText, IDOK, {info}, kResultYes, kInformationMinWidth},
      {msQuestion, longText, IDNO, {yes, no}, kResultNo, kQuestionMinWidth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " " + c.text.substr(0, 8));
    // Starts at -1, so a show() that never returns a result fails the comparison.
    int result = -1;
    const Seen seen = Drive(
        L"\u4fe1\u606f", c.style,
        [&](HWND window) {
          // Posting WM_CLOSE closes the window without a button; for msQuestion3 that yields
          // kResultCancel.
          c.press ? Press(window, c.press) : void(PostMessageW(window, WM_CLOSE, 0, 0));
        },
        [&] { result = ui.ShowMessage(c.text, c.style); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.text, win::Wide(c.text));
    EXPECT_TRUE(seen.topmost);
    EXPECT_TRUE(seen.centred);
    EXPECT_EQ(seen.owner, reader.Get());
    // The client area must equal the width rule applied to the measured text.
    EXPECT_EQ(seen.clientWidth, seen.expectedWidth);
    // Short texts fall below the style's minimum, so the rule returns exactly the minimum; the
    // long text goes past it.
    if (c.text == longText)
      EXPECT_GT(seen.expectedWidth, c.minimum);
    else
      EXPECT_EQ(seen.expectedWidth, c.minimum);
  }
}

TEST_F(MessageWindow, ErrorBoxPrefixesTheFailure) {
  const Seen seen = Drive(
      L"Error", 0, [](HWND window) { Press(window, IDOK); },
      [&] { ui.ShowError("Invalid stream data"); });
  // ShowError prefixes the failure with "Error: " in the window's text.
  EXPECT_EQ(seen.text, L"Error: Invalid stream data");
  EXPECT_EQ(seen.buttons.size(), 1u);
  EXPECT_EQ(seen.owner, reader.Get());
}

}  // namespace
}  // namespace seal::workbench
