#pragma once
// The seam between the workbench's logic and its windows: the real implementation shows Win32
// dialogs; tests put in one that records and answers.
#include <functional>
#include <string>
#include <vector>

namespace seal::workbench {

// Styles of the message window.
enum TMessageStyle { msQuestion = 1, msInformation = 2, msQuestion3 = 3 };
// Results of the message window.
constexpr int kResultYes = 6;  // "是(&Y)" or "确定(&O)"
constexpr int kResultNo = 7;
constexpr int kResultCancel = 2;

// One signature of the working file as the seal list shows it.
struct TSealListEntry {
  std::string fieldName;
  std::string signerName;
  std::string timeText;
  bool valid = false;    // the engine's verification succeeded
  int form = 0;          // 1: a PKCS#7 signature, whose details VQTSignData.dll shows
  std::string contents;  // the signature's Contents bytes
};
using TSealListAction = std::function<void(const TSealListEntry&)>;

// What the straddle seal dialog chose.
struct TStraddleChoice {
  int SealType = 1;  // 1 unit seal, 2 personal signature
  int PagesPerSeal = 0;
  int Layout = 0;  // 0 all pages, 1 odd pages, 2 even pages
};
// What the multi-page seal dialog chose: a page list, never empty.
struct TMultiPageChoice {
  int SealType = 1;
  std::string PageList;
};

// What the watermark options dialog chose; it opens with the last choice.
struct TWatermarkChoice {
  int Placement = 0;  // 0 the user places it, 1 automatic
  int Type = 0;       // 0 digital, 1 optical
};
// What the barcode dialog shows and chose.
struct TBarcodeChoice {
  bool DocumentNumber = true;
  std::string DocumentNumberText;  // a new random name
  bool Owner = false;
  std::string OwnerText = "User";
  bool Date = false, Time = false;
  bool Custom = false;
  std::string CustomText;
  bool Qr = false;
};
// The login dialog's "确定": the attempt shows its own messages and says where the dialog goes.
enum class TLoginStep { Accepted, FocusUser, FocusPassword };
using TLoginAttempt =
    std::function<TLoginStep(const std::string& loginName, const std::string& password)>;
// The PFX password dialog's "确定": true when the password opens the PFX.
using TPasswordCheck = std::function<bool(const std::string& password)>;

class TWorkbenchUi {
 public:
  virtual ~TWorkbenchUi() = default;
  // The message window; returns kResultYes, kResultNo or kResultCancel.
  virtual int ShowMessage(const std::string& text, int style) = 0;
  // The standard error box: "Error: " plus the failure text, one OK button.
  virtual void ShowError(const std::string& failure) = 0;
  // A standard message box with its own title and one OK button (missing outside DLLs).
  virtual void ShowBox(const std::string& title, const std::string& text);
  // The seal list dialog, modal; onDoubleClick runs for a row the user double-clicks. Shows
  // nothing unless overridden, so a double that has no use for it need not answer it.
  virtual void ShowSealList(const std::vector<TSealListEntry>& entries,
                            const TSealListAction& onDoubleClick);
  // The straddle and multi-page seal dialogs for a document of pageCount pages, modal; false
  // when the user cancels. They show their own messages through ShowMessage. Cancelled unless
  // overridden.
  virtual bool ChooseStraddle(int pageCount, TStraddleChoice& choice);
  // A page list whose part is no number ends the dialog with EPageListError.
  virtual bool ChooseMultiPage(int pageCount, TMultiPageChoice& choice);
  // The watermark options dialog, modal; "确定" closes it only when accept(type) is true. False
  // when the user closes it otherwise. Cancelled unless overridden.
  virtual bool ChooseWatermark(TWatermarkChoice& choice,
                               const std::function<bool(int type)>& accept);
  // The barcode dialog, modal; the preview shows text(choice) after every change. False when
  // cancelled. Cancelled unless overridden.
  virtual bool ChooseBarcode(TBarcodeChoice& choice,
                             const std::function<std::string(const TBarcodeChoice&)>& text);
  // The seal server's dialogs, modal. The login dialog "用户登录": false when cancelled. The
  // seal chooser "选择印章" with the first name selected: the chosen index, -1 when cancelled.
  // The PFX password dialog: false when closed without an accepted password. Each cancels
  // unless overridden.
  virtual bool ShowLogin(const TLoginAttempt& attempt);
  virtual int ChooseSealName(const std::vector<std::string>& names);
  virtual bool AskPfxPassword(const TPasswordCheck& check);
};

}  // namespace seal::workbench
