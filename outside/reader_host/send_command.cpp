// SendCommand.exe WINDOW TEXT: sends TEXT as a command message (WM_COPYDATA, NUL-terminated
// ANSI text) to the window whose handle is WINDOW in decimal, and exits with the message
// result. The reader host's second process.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "winsupport/win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: SendCommand WINDOW TEXT\n", stderr);
    return ERROR_BAD_ARGUMENTS;
  }
  const auto window = static_cast<HWND>(LongToHandle(std::wcstol(argv[1], nullptr, 10)));
  std::string text = seal::win::Ansi(argv[2]);
  COPYDATASTRUCT data{0, DWORD(text.size() + 1), text.data()};
  return int(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}
