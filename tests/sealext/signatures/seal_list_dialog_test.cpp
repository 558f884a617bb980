// The seal list as the user meets it: the real dialog, found among this thread's windows, read,
// double-clicked and closed from a second thread.
#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, on which it builds.
#include <commctrl.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sign_as.h"
#include "test_util.h"
#include "thread_dialogs.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/message_window.h"
#include "workbench/resource_ids.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;

// The real windows, except that messages are recorded instead of shown.
class MessageRecordingUi : public workbench::TWin32Ui {
 public:
  using TWin32Ui::TWin32Ui;
  // Records the text and style and answers kResultYes, so the verdict of a double-click can be
  // counted from the second thread.
  int ShowMessage(const std::string& text, int style) override {
    messages.emplace_back(text, style);
    return workbench::kResultYes;
  }
  std::vector<std::pair<std::string, int>> messages;
};

// Reads one cell of a list-view row: iSubItem picks the column, and cchTextMax of 256 includes the
// terminator, so at most 255 characters come back.
std::wstring CellText(HWND list, int row, int column) {
  wchar_t text[256] = L"";
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

TEST(SealListDialog, ListsTheSignaturesAndShowsTheVerdictOfADoubleClickedRow) {
  TempDir dir;
  for (const char* name : {"temp", "windows", "host"}) fs::create_directory(dir.Path() / name);
  const workbench::TWorkbenchFolders folders{dir.File("temp") + "\\", dir.File("windows"),
                                             dir.File("host")};
  const std::string document = dir.File("document.pdf");
  CopySample(document);
  SignPdf(document, SignAs(0, "Zhang San"));
  SignPdf(document, SignAs(0, "Li Si"));

  // A plain STATIC window that the UI's owner callback returns; the dialog found later must be
  // owned by it.
  win::UniqueWindow reader(CreateWindowExW(0, L"STATIC", L"reader", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                           200, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(reader);
  workbench::TfrmPDF form(folders);
  auto owned = std::make_unique<MessageRecordingUi>([&] { return reader.Get(); });
  MessageRecordingUi& ui = *owned;
  form.SetUi(std::move(owned));
  form.LoadPDF(document);

  struct {
    bool found = false;
    HWND owner = nullptr;
    std::wstring close;
    std::vector<std::vector<std::wstring>> rows;
    size_t messagesAfterDoubleClick = 0;
  } seen;
  // ShowSealList blocks this thread inside the dialog, so a second thread searches this thread's
  // windows for the dialog, reads it and closes it.
  const DWORD showing = GetCurrentThreadId();
  std::thread driver([&] {
    HWND dialog = WaitForDialog(showing, L"电子印章列表");
    // If the dialog never appears, seen.found stays false and the assertion after join fails.
    if (!dialog) return;
    seen.found = true;
    seen.owner = GetWindow(dialog, GW_OWNER);
    seen.close = WindowTextOf(GetDlgItem(dialog, IDCANCEL));
    HWND list = GetDlgItem(dialog, IDC_SEAL_LIST);
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
      seen.rows.push_back({CellText(list, row, 0), CellText(list, row, 1), CellText(list, row, 2)});
    // A double-click in the middle of the second row, as the mouse sends it.
    RECT r{};
    // LVM_GETITEMRECT reads the kind of rectangle from left on input; LVIR_BOUNDS asks for the
    // whole row.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON,
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // SendMessageW to another thread's window returns only once the double-click has been handled,
    // so the count already includes the verdict message it produced.
    seen.messagesAfterDoubleClick = ui.messages.size();
    // Closing the dialog through its button lets ShowSealList return, so join can finish.
    SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  // -1 is the page value passed to open the list of all signatures.
  form.ShowSealList(-1);
  driver.join();

  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, reader.Get());
  EXPECT_EQ(seen.close, L"关闭");
  // Both signatures carry the same fixed signing time that SignPdf writes.
  const std::wstring time = L"2024-05-06 07:08:09";
  EXPECT_EQ(seen.rows, (std::vector<std::vector<std::wstring>>{{L"Signature1", L"Zhang San", time},
                                                               {L"Signature2", L"Li Si", time}}));
  // Exactly one message: the verdict on the double-clicked second row, the signature by Li Si,
  // which is intact.
  EXPECT_EQ(seen.messagesAfterDoubleClick, 1u);
  EXPECT_EQ(ui.messages,
            (std::vector<std::pair<std::string, int>>{
                {win::Ansi(L"自应用本签名以来, 文档未被篡改。"), workbench::msInformation}}));
}

}  // namespace
}  // namespace seal::test
