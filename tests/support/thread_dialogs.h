#pragma once
// Finding a dialog the code under test shows, for tests that drive it from a second thread. Only
// the showing thread's windows are searched: Wine lists other processes' windows too, and other
// test programs running at the same time may show one with the same title.
#include <windows.h>

#include <cwchar>
#include <string>

namespace seal::test {

inline std::wstring WindowTextOf(HWND window) {
  wchar_t buffer[512];
  const int n = GetWindowTextW(window, buffer, 512);
  return std::wstring(buffer, size_t(n > 0 ? n : 0));
}

namespace dialogs_detail {
struct Search {
  const std::wstring& title;
  HWND found = nullptr;
};
// A named stdcall function: a lambda does not convert to one on x86.
inline BOOL CALLBACK Match(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t kind[32];
  GetClassNameW(window, kind, 32);
  if (std::wcscmp(kind, L"#32770") == 0 && WindowTextOf(window) == search->title &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace dialogs_detail

// The visible dialog titled `title` of `thread`, waited for up to 20 s; null when none came.
inline HWND WaitForDialog(DWORD thread, const std::wstring& title) {
  for (int i = 0; i < 2000; ++i) {
    dialogs_detail::Search search{title};
    EnumThreadWindows(thread, &dialogs_detail::Match, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(10);
  }
  return nullptr;
}

}  // namespace seal::test
