#pragma once
// What the channel benchmarks share: hidden windows of their own and text sent as a command
// message.
#include <windows.h>

#include <string>

#include "winsupport/win.h"

namespace seal::bench {

inline HWND MakeWindow(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, name, name, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (!window) win::ThrowLastError("CreateWindowEx");
  return window;
}

// The text with its terminating zero, as the channel's senders send it.
inline LRESULT SendText(HWND window, const std::string& text) {
  COPYDATASTRUCT data{0, DWORD(text.size() + 1), const_cast<char*>(text.c_str())};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace seal::bench
