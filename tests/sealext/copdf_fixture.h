#pragma once
// CoPDF as a host meets it: the DLL registered with the system's regsvr32, objects created by
// ProgID. Every test program here registers the server once before its tests run.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>

#include "PdfSealExt.h"
#include "winsupport/win.h"

namespace seal::test {

// The built DLL and reader host, as Windows paths.
std::string PdfSealExtPath();
std::string ReaderHostPath();

// regsvr32 /s [/u] on the DLL; its exit code.
int RunRegsvr32(bool unregister);

// A new CoPDF created by ProgID through CoCreateInstance.
win::ComPtr<ICoPDF> CreateCoPDF();

// The text of the thread's COM error information, empty when there is none.
std::string ErrorInfoText();

// Closes every dialog of this process as soon as it shows, for tests that ask a member only for
// its answer while the member tells the user why it refuses.
class DialogCloser {
 public:
  DialogCloser()
      : m_thread([this] {
          while (!m_stop) {
            EnumWindows(&CloseIfOurs, 0);
            Sleep(20);
          }
        }) {}
  ~DialogCloser() {
    m_stop = true;
    m_thread.join();
  }
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;

 private:
  static BOOL CALLBACK CloseIfOurs(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t kind[32] = L"";
    GetClassNameW(window, kind, 32);
    if (process == GetCurrentProcessId() && wcscmp(kind, L"#32770") == 0 && IsWindowVisible(window))
      PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
  }
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace seal::test
