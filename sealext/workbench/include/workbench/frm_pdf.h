#pragma once
// The workbench: the hidden window behind CoPDF that owns the process-wide sealing state and
// carries out every document operation. One per process while a CoPDF lives.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "winsupport/win.h"
#include "workbench/configuration.h"
#include "workbench/middleware.h"
#include "workbench/progress.h"
#include "workbench/server_link.h"
#include "workbench/ui.h"

namespace seal::engine {
class TElPDFDocument;
class TElPDFPublicKeySecurityHandler;
}  // namespace seal::engine

namespace seal::workbench {

// Where the workbench finds its folders; the system's unless a test says otherwise.
struct TWorkbenchFolders {
  std::string TempFolder;     // with trailing backslash
  std::string WindowsFolder;  // without
  std::string HostFolder;     // without
  static TWorkbenchFolders System();
};

// The workbench window's one-shot command timer.
constexpr UINT_PTR kCommandTimerId = 1;
// The one-shot log timer after a finish.
constexpr UINT_PTR kLogTimerId = 2;
constexpr UINT kLogDelayMs = 100;

class TfrmPDF {
 public:
  // Runs the creation steps (clean-up, folders, configuration, owned dialogs) and creates the
  // hidden window. Throws when the window cannot be made.
  TfrmPDF();
  explicit TfrmPDF(const TWorkbenchFolders& folders);
  // Runs the destruction steps: closes the document, removes the page folder and the suite's
  // temporary files.
  ~TfrmPDF();
  TfrmPDF(const TfrmPDF&) = delete;
  TfrmPDF& operator=(const TfrmPDF&) = delete;

  // The process-wide workbench, or null when none exists.
  static TfrmPDF* Current();

  HWND Handle() const { return m_window.Get(); }  // SignWinHandle: the command channel's address

  // Process-wide state; names as the interface shows them. Window handles are kept as the
  // interface passes them (32 bits).
  int32_t AppHandle = 0;
  int32_t ActiveFormHandle = 0;
  std::string HostFolder;  // without trailing backslash
  std::string PagePath;    // with trailing backslash; created on first use
  std::string CacheFile;   // the working file; SourceFile is the same value
  std::string SourceFileName;
  std::string TempVariable;
  int32_t ErrorStatic = 0;
  bool ReadOnly = false;
  int32_t SealX = 0, SealY = 0;
  int32_t SealWidth = 0, SealHeight = 0;
  int32_t SealPageNo = 0;  // -1: the user places the seal; -2: locked
  int32_t PageCount = 0, PageRotate = 0, CurrentPage = 0, LangIndex = 0;
  std::string SealImage, AnnotImage;
  int32_t SealImageDpiX = 0, SealImageDpiY = 0;
  int32_t AllowPrintNumber = 0;
  bool Busy = false;  // a command-started operation is pending
  std::string LoginName;
  TWorkbenchConfig Config;

  // Life of the workbench: its folders, the user interface and the progress runner.
  const std::string& TempFolder() const { return m_tempFolder; }
  HWND OwnerWindow() const { return m_ownerWindow; }
  TWorkbenchUi& Ui() { return *m_ui; }
  void SetUi(std::unique_ptr<TWorkbenchUi> ui) { m_ui = std::move(ui); }
  TProgressRunner Progress;
  // The dispatcher's operations, filled in by the operations that leave work pending.
  std::function<void()> OnPendingFinish;
  std::function<void()> OnCommandFinish;
  void DispatchOperation(int operation);
  // The seal middleware, connected on first use and released with the workbench.
  TSealMiddleware Middleware;

  // Operations the interface calls. Each runs to completion on the caller's thread; a failure
  // reaches the caller as an exception unless the operation says otherwise.

  // Takes FileName as the working file: new page-file stem and picture names, page folder made
  // on first use. Never throws: a failure only sets ErrorStatic.
  void LoadPDF(const std::string& fileName);
  void Close();
  // Where the reader renders page n of the current document.
  std::string GetPageFileName(int32_t pageNumber) const;
  // PagePath + a new random stem + ".vqt." + extension; the file is not created.
  std::string TempFileName(const std::string& extension) const;
  // SealPageNo := pageNo unless it is locked at -2.
  void SetSealPageNo(int32_t pageNo);
  // Sends the reply message (WM_COPYDATA, <r id="id"><m>value</m></r>) to ActiveFormHandle;
  // a failed send is ignored.
  void SendReply(int id, const std::string& value) const;
  // True when any of the seven sealing buttons is configured visible.
  bool SignToobar() const;
  bool PrintDone(int32_t printNumber);
  void ShowSealList(int32_t pageNo);
  // 0: the reader may let the user place the seal; -1: stop.
  int32_t BeforeShow(int32_t signType, int32_t param);
  void FinishSign(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t pageNo);
  // Signs the seal image file into the working file at SealX, SealY (top-left corner), SealWidth
  // x SealHeight on SealPageNo. The key: SoftVer 0 and 2 a "My" certificate whose provider
  // matches providerName; 1 and 3 certificateFile with its password. Failures are shown and
  // leave the working file as it was; true when the seal was added.
  bool SignSingleSeal(const std::string& providerName, int operationKind,
                      const std::string& certificateFile = {},
                      const std::string& certificatePassword = {});
  bool VerifySignature(const std::string& fieldName, bool viewCert);
  void DeleteSign(const std::string& fieldName);
  void AddWatermark();
  // 0 logged in or no login needed, -1 refused; nothing when the caller's result stays as it is.
  std::optional<int32_t> UserLogin();

  // Host commands: WM_COMMAND to AppHandle with wParam = command, sent synchronously (the
  // reader's handling, nested ICoPDF calls included, runs before this returns).
  void SendHostCommand(int command, LPARAM lParam = 1) const;

  // The command channel: one WM_COPYDATA command message, handled before SendMessage returns;
  // the value is the message result. Failures are shown, never thrown.
  LRESULT HandleCommandMessage(const COPYDATASTRUCT* data);
  // The one-shot timer after commands 25 and 57: its tag is the command, 0 when none is set.
  void StartCommandTimer(int tag);
  void OnCommandTimer();

  // Document transfers of the command channel. Each returns the command's result and shows its
  // own failure messages.
  int CopyDocument(const std::string& target);   // command 2, mode 0
  int BuildImagePdf(const std::string& target);  // command 2, mode 2
  int OpenFromUrl(const std::string& url);       // command 3
  int UploadDocument(const std::string& url);    // command 4
  int ReplyDocumentAsBase64();                   // command 9 (document required by the caller)
  void OpenFromBase64(const std::string& text);  // command 10
  // A reply whose XML text is already built: a document's Base64 text is built in place, too
  // large to copy into another. A failed send is ignored.
  void SendReplyXml(const std::string& xml) const;

  // Signatures of the working file: 0 when it is encrypted, unsigned or unreadable.
  int SignatureCount() const;

  bool DocumentOpen = false;
  std::string PageFileStem;       // new for each LoadPDF
  bool PrintLimitActive = false;  // only while a copy-limited print runs
  int32_t RemainingCopies = 0;
  std::string PrintPageList;               // normalised page list of the last command 5
  bool ZipTransfer = false;                // command 43
  std::string ZipEntryName = "serve.pdf";  // command 44
  int SealsAdded = 0;  // seals added since the workbench was created, less those removed
  std::string LogDocumentId, LogDocumentName;       // commands 53 and 54
  bool StoredFlag41 = false, StoredFlag45 = false;  // commands 41 and 45: kept, no effect
  std::string CommandParameter;          // the last command message's m, kept until the next one
  std::string SealCode, ServerSealCode;  // cleared at the start of every command message
  bool OperationSucceeded = false;       // the success flag of the sealing commands
  int CommandTimerTag = 0;

  // Print control and the command channel's own state.
  int32_t SealType = 0;  // the current seal type; command 56 tells the reader whether it is 7
  // Command 5: prints the page list, all pages when it is empty; a bad list is shown, not
  // printed.
  void PrintPages(const std::string& pageList);
  // Command 6 with a document: prints at most allowed copies; the copies left.
  int32_t PrintCopies(int32_t allowed);
  // Command 7 with a document.
  void PrintForLogin(const std::string& loginName);

  // Straddle and multi-page seals. The settings their dialogs chose:
  int32_t PagesPerSeal = 0;  // straddle: pages per seal, and which pages take part
  int32_t SealLayout = 0;
  std::string SealPageList;  // multi-page: pages each followed by ","; empty for every page
  // Sign the working file in one save with the certificate store of the handler (filled by the
  // caller): a strip of the seal image on each page of every group, or the whole seal on each
  // listed page. False, with the failure shown and the file as it was, when nothing was signed.
  bool SignStraddle(engine::TElPDFPublicKeySecurityHandler& handler);
  bool SignMultiPage(engine::TElPDFPublicKeySecurityHandler& handler);

  // The finish operation (progress operation 1) of the pending interactive or command-started
  // seal, and the command-started server seal's finish (operation 3).
  void RunFinish();
  void RunServerFinish();
  // Sealing commands 21 to 24 and 27; result holds the message result as it stands.
  void SealingCommand(int32_t id, const std::string& parameter, LRESULT& result);
  // The pending operation kind: 1 unit seal, 2 personal signature, 3 straddle, 4 watermark,
  // 5 handwriting, 6 full-text annotation, 7 text comment, 8 barcode, 9 several pages.
  int32_t OperationKind = 1;

  // Watermarks and barcodes. Preparations for BeforeShow SignType 4 and 9, run after the
  // signature check: 0 the reader may place, -1 stop. The finishes of kinds 4 and 8: true when
  // added, the working file as it was otherwise. Commands 34 and 57.
  int32_t PrepareWatermark();
  int32_t PrepareBarcode();
  bool SignWatermark();
  bool SignBarcode();
  void BarcodeCommand(int32_t id, const std::string& parameter, LRESULT& result);
  // The last choices of the watermark dialog (also the type AddWatermark writes) and of the
  // barcode dialog; whether the barcode being placed is a QR code (cleared after a finish).
  TWatermarkChoice WatermarkChoice;
  TBarcodeChoice BarcodeChoice;
  bool QrChosen = false;
  // The watermark archive of a type in the host folder.
  std::string WatermarkArchive(int type) const;
  // The watermark writer: the seal image on every page, last page first, in one save, with
  // operation kind 40 or 41 by WatermarkChoice.Type. Automatic: the picture taken from the
  // archive again and placed AutoWaterX, AutoWaterY from the top-left corner; otherwise at
  // SealX, SealY with the seal size. Refuses a second optical watermark. Failures are shown and
  // leave the working file as it was; true when written.
  bool WriteWatermark(bool automatic);
  // The barcode writer: the seal image on every page, last page first, at SealX, SealY; a QR
  // code at a quarter of the seal size. Failures shown, file as it was; true when written.
  bool WriteBarcode(bool qr);
  // The barcode picture of text into the seal image file by the outside DLLs; false, shown,
  // when none was made.
  bool BuildBarcodePicture(bool qr, const std::string& text);
  // Seal size := the seal image file's size in points. False, shown, for no bitmap.
  bool TakeSealSizeFromPicture();

  // The seal server and the local seal file (SoftVer 1 and 3). ChooseServerSeal: the seal
  // choice for (LoginName, sealType) and its certificate fetch into CertificateFile; true when
  // both succeeded (ServerSealCode set, the picture in SealImage). Commands 25 and 26. The log
  // record after a finish in SoftVer 0 and 1.
  bool ChooseServerSeal(int32_t sealType);
  void ServerCommand(int32_t id, const std::string& parameter, LRESULT& result);
  void StartLogTimer(int operationKind, bool added);
  // BeforeShow SignType 7 with Param 3: the form information for the board.
  void FetchFormInformation();
  bool ShowToBoard = false;
  std::string CertificateFile, CertificatePassword;  // the chosen server or seal-file seal's PFX
  // The seal choice alone: a code, or empty after its message or a cancel. SoftVer 1 and 3.
  std::string ChooseSealCode(int32_t sealType);
  // The certificate fetch of a chosen code into SealImage, CertificateFile and
  // CertificatePassword; false after its message.
  bool FetchCertificate(const std::string& code, int32_t sealType);
  // Deletes the PFX file and wipes its password: once a finish is over, on every path.
  void ForgetServerCertificate();
  // Forgets the login name and wipes the password held with it.
  void ForgetLogin();
  // The log record of the pending timer, written when it fires; false: nothing was pending.
  bool OnLogTimer();
  // The document text of the log: name;identifier (commands 54 and 53, else SourceFileName and
  // the time with 6 different random digits).
  std::string LogDocumentText() const;
  std::string ServerBase() const;  // from OnlineURL, read for each operation
  TServerLink ServerLink;
  std::string LoginPassword;  // held with LoginName while it is known
  int LogKind = 0;            // the finished operation the log timer records; 0 none
  bool LogAdded = false;

 private:
  // The seal picture of a unit seal, personal signature, straddle or multi-page seal: from the
  // key (SoftVer 0 and 2) or the server or seal file (1 and 3) into SealImage.
  int32_t PrepareSealPicture();
  bool RunSealKind(int kind, const std::string& provider);
  // Command 24 after the key check; false when the straddle dialog was cancelled.
  bool PageAllocationCommand(const class TParameterList& items);
  bool SignPages(engine::TElPDFPublicKeySecurityHandler& handler,
                 const std::function<bool(engine::TElPDFDocument&)>& queue);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  win::UniqueWindow m_window;
  std::string m_tempFolder;
  HWND m_ownerWindow = nullptr;  // the reader's window: owner of every dialog
  std::unique_ptr<TWorkbenchUi> m_ui;
};

}  // namespace seal::workbench
