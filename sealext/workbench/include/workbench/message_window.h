#pragma once
// The workbench's windows for talking to the user: the message window (a dialog resource) and
// the standard error box, behind the TWorkbenchUi seam.
#include <windows.h>

#include <functional>
#include <string>

#include "workbench/ui.h"

namespace seal::workbench {

// The message window's layout rule, for its client area in pixels: the minimum for the style, or
// text width + picture panel width + 10 when that is more.
constexpr int kInformationMinWidth = 95;
constexpr int kQuestionMinWidth = 180;
constexpr int kPicturePanelWidth = 56;
int MessageWindowWidth(int style, int textWidth);

// Shows the windows owned by the window owner() returns when they open (the reader's window).
class TWin32Ui : public TWorkbenchUi {
 public:
  explicit TWin32Ui(std::function<HWND()> owner) : m_owner(std::move(owner)) {}
  int ShowMessage(const std::string& text, int style) override;
  void ShowError(const std::string& failure) override;
  void ShowBox(const std::string& title, const std::string& text) override;
  void ShowSealList(const std::vector<TSealListEntry>& entries,
                    const TSealListAction& onDoubleClick) override;
  bool ChooseStraddle(int pageCount, TStraddleChoice& choice) override;
  bool ChooseMultiPage(int pageCount, TMultiPageChoice& choice) override;
  bool ChooseWatermark(TWatermarkChoice& choice,
                       const std::function<bool(int type)>& accept) override;
  bool ChooseBarcode(TBarcodeChoice& choice,
                     const std::function<std::string(const TBarcodeChoice&)>& text) override;
  bool ShowLogin(const TLoginAttempt& attempt) override;
  int ChooseSealName(const std::vector<std::string>& names) override;
  bool AskPfxPassword(const TPasswordCheck& check) override;

 private:
  std::function<HWND()> m_owner;
};

}  // namespace seal::workbench
