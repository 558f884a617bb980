#pragma once
// The workbench: the hidden window behind CoPDF that owns the process-wide sealing state and
// carries out every document operation. One per process while a CoPDF lives.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "winsupport/win.h"
#include "workbench/configuration.h"
#include "workbench/middleware.h"
#include "workbench/progress.h"
#include "workbench/ui.h"

namespace seal::workbench {

// Where the workbench finds its folders; the system's unless a test says otherwise.
struct TWorkbenchFolders {
  std::string TempFolder;     // with trailing backslash
  std::string WindowsFolder;  // without
  std::string HostFolder;     // without
  static TWorkbenchFolders System();
};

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

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  win::UniqueWindow m_window;
  std::string m_tempFolder;
  HWND m_ownerWindow = nullptr;  // the reader's window: owner of every dialog
  std::unique_ptr<TWorkbenchUi> m_ui;
};

}  // namespace seal::workbench
