#pragma once
// The seam between the workbench's logic and its windows: the real implementation shows Win32
// dialogs; tests put in one that records and answers.
#include <string>

namespace seal::workbench {

// Styles of the message window.
enum TMessageStyle { msQuestion = 1, msInformation = 2, msQuestion3 = 3 };
// Results of the message window.
constexpr int kResultYes = 6;  // "是(&Y)" or "确定(&O)"
constexpr int kResultNo = 7;
constexpr int kResultCancel = 2;

class TWorkbenchUi {
 public:
  virtual ~TWorkbenchUi() = default;
  // The message window; returns kResultYes, kResultNo or kResultCancel.
  virtual int ShowMessage(const std::string& text, int style) = 0;
  // The standard error box: "Error: " plus the failure text, one OK button.
  virtual void ShowError(const std::string& failure) = 0;
  // A standard message box with its own title and one OK button (missing outside DLLs).
  virtual void ShowBox(const std::string& title, const std::string& text);
};

}  // namespace seal::workbench
