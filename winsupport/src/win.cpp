/*
 * Turns system error codes into exceptions with readable text, converts between a code page and
 * UTF-16 by a measure-then-fill pair of calls, quotes command-line arguments, and wraps BSTRs and
 * COM initialization. ThrowHResult and ThrowLastError both format through SystemMessage, which
 * falls back to "error 0x" and eight hex digits when the system has no text.
 */
#include "winsupport/win.h"

namespace seal::win {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // Trailing line breaks, spaces and the final period are trimmed so the message joins cleanly
  // after "context: ".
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
  // The error code is read first, before building strings can overwrite it.
  const DWORD error = GetLastError();
  throw WinError(std::string(context) + ": " + SystemMessage(error), HRESULT_FROM_WIN32(error));
}

namespace {

std::wstring ToWide(const std::string& text, UINT codePage) {
  // An empty input returns at once, since the conversion calls fail on a zero length.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string FromWide(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring Wide(const std::string& ansi) { return ToWide(ansi, CP_ACP); }
std::string Ansi(const std::wstring& wide) { return FromWide(wide, CP_ACP); }
std::wstring WideFromUtf8(const std::string& utf8) { return ToWide(utf8, CP_UTF8); }
std::string Utf8(const std::wstring& wide) { return FromWide(wide, CP_UTF8); }

std::string Ansi(const wchar_t* wide) { return wide ? Ansi(std::wstring(wide)) : std::string(); }

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring QuotedArgument(const std::wstring& argument) {
  // Only a non-empty argument without whitespace or quotes is returned as is; an empty one becomes
  // a pair of quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes a\\\"b.
    // Backslashes elsewhere stay single, and trailing ones are doubled below so they do not escape
    // the closing quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

BSTR NewBstr(const std::string& ansi) {
  const std::wstring wide = Wide(ansi);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

std::string FromBstr(BSTR value) {
  return value ? Ansi(std::wstring(value, SysStringLen(value))) : std::string();
}

ComApartment::ComApartment(DWORD model) {
  // Only success is recorded, so CoUninitialize runs just when initialization counted; S_FALSE
  // also succeeds and also needs it.
  m_initialised = SUCCEEDED(CoInitializeEx(nullptr, model));
}

ComApartment::~ComApartment() {
  if (m_initialised) CoUninitialize();
}

}  // namespace seal::win
