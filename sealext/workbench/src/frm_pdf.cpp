#include "workbench/frm_pdf.h"

#include <openssl/crypto.h>

#include "platform/temp.h"
#include "workbench/message_window.h"
#include "workbench/temp_files.h"

#ifndef SEAL_CONFIG_PASSPHRASE
#error "SEAL_CONFIG_PASSPHRASE: the build sets the configuration pass phrase"
#endif

namespace seal::workbench {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmPDF";

TfrmPDF* g_current = nullptr;  // the process-wide workbench

void RegisterWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = win::ThisModule();
  windowClass.lpszClassName = kWindowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  if (!GetClassInfoExW(windowClass.hInstance, kWindowClass, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    if (!RegisterClassExW(&windowClass)) win::ThrowLastError("RegisterClassEx");
  }
}

std::string FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return win::Ansi(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

}  // namespace

TWorkbenchFolders TWorkbenchFolders::System() {
  TWorkbenchFolders folders;
  folders.TempFolder = platform::TempFolder();
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) folders.WindowsFolder = win::Ansi(std::wstring(buffer, n));
  // The running program is the reader: its folder holds the outside DLLs.
  std::wstring module(32768, L'\0');
  module.resize(GetModuleFileNameW(nullptr, module.data(), DWORD(module.size())));
  folders.HostFolder = FolderOf(module);
  return folders;
}

TfrmPDF::TfrmPDF() : TfrmPDF(TWorkbenchFolders::System()) {}

TfrmPDF::TfrmPDF(const TWorkbenchFolders& folders) : m_tempFolder(folders.TempFolder) {
  // Before anything here uses OpenSSL: its exit handler would go to the C runtime's process-wide
  // list and run after this DLL is unloaded, crashing the reader as it ends.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  if (!m_tempFolder.empty() && m_tempFolder.back() != '\\') m_tempFolder += '\\';
  // What earlier runs of any day but today left behind.
  SYSTEMTIME today;
  GetLocalTime(&today);
  CleanStaleFiles(win::Wide(m_tempFolder), today);

  HostFolder = folders.HostFolder;
  PagePath = m_tempFolder + platform::RandomStem() + "\\";  // made by LoadPDF

  // The owned dialogs: the message window opens on demand; the progress runner hands its
  // operations to the dispatcher.
  m_ui = std::make_unique<TWin32Ui>([this] { return m_ownerWindow; });
  Progress.SetDispatcher([this](int operation) { DispatchOperation(operation); });
  OnPendingFinish = [this] { RunFinish(); };
  OnCommandFinish = [this] { RunServerFinish(); };

  Config =
      ReadConfiguration(folders.WindowsFolder, HostFolder, SEAL_CONFIG_PASSPHRASE, m_tempFolder);
  // The window active now is the reader's: it owns every dialog of the workbench.
  m_ownerWindow = GetActiveWindow();

  RegisterWindowClass();
  // A top-level window that is never shown, not a message-only one: other processes find the
  // workbench by its class and send it WM_COPYDATA.
  m_window.Reset(CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 win::ThisModule(), nullptr));
  if (!m_window) win::ThrowLastError("CreateWindowEx");
  SetWindowLongPtrW(m_window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(m_window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  g_current = this;
}

TfrmPDF::~TfrmPDF() {
  // Secrets of the seal server go before the memory that held them is freed.
  ForgetServerCertificate();
  ForgetLogin();
  Close();
  if (g_current == this) g_current = nullptr;
  // Files of this day's other readers directly in the temporary folder go too, as they always
  // have; the clean-up keeps to the current user's own files.
  DeleteSuiteTempFiles(win::Wide(m_tempFolder));
  if (!PagePath.empty()) RemovePageFolder(win::Wide(PagePath));
}

void TfrmPDF::DispatchOperation(int operation) {
  switch (operation) {
    case opPendingFinish:
      if (OnPendingFinish) OnPendingFinish();
      break;
    case opCommandFinish:
      if (OnCommandFinish) OnCommandFinish();
      break;
    default:
      break;
  }
}

TfrmPDF* TfrmPDF::Current() { return g_current; }

LRESULT CALLBACK TfrmPDF::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TfrmPDF*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_COPYDATA:
        return self->HandleCommandMessage(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      case WM_TIMER:
        if (wParam == kCommandTimerId) {
          self->OnCommandTimer();
          return 0;
        }
        if (wParam == kLogTimerId) {
          self->OnLogTimer();
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace seal::workbench
