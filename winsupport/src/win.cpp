#include "winsupport/win.h"

namespace seal::win {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  if (message.empty()) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("error ") + hex;
  }
  return Ansi(message);
}

void ThrowHResult(HRESULT hr, const char* context) {
  throw WinError(std::string(context) + ": " + SystemMessage(static_cast<DWORD>(hr)), hr);
}

void ThrowLastError(const char* context) {
  const DWORD error = GetLastError();
  throw WinError(std::string(context) + ": " + SystemMessage(error), HRESULT_FROM_WIN32(error));
}

std::wstring Wide(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), n);
  return wide;
}

std::string Ansi(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), ansi.data(), n, nullptr, nullptr);
  return ansi;
}

std::string Ansi(const wchar_t* wide) { return wide ? Ansi(std::wstring(wide)) : std::string(); }

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

BSTR NewBstr(const std::string& ansi) {
  const std::wstring wide = Wide(ansi);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

std::string FromBstr(BSTR value) {
  return value ? Ansi(std::wstring(value, SysStringLen(value))) : std::string();
}

ComApartment::ComApartment(DWORD model) {
  m_initialised = SUCCEEDED(CoInitializeEx(nullptr, model));
}

ComApartment::~ComApartment() {
  if (m_initialised) CoUninitialize();
}

}  // namespace seal::win
