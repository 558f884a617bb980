/*
 * Wraps the WinHTTP and shell calls that a request needs: opening a session limited to chosen TLS
 * versions, splitting an address into host, port and path, reading a header's text, resolving a
 * redirection target against the current address, and recognising redirect statuses. Each helper
 * that can fail reports it as an empty result rather than by throwing.
 */
#include "winhttp_parts.h"

// After windows.h, which it needs.
#include <shlwapi.h>

#include <cctype>

namespace seal::workbench::winhttp {

void CloseInternet(HINTERNET handle) { WinHttpCloseHandle(handle); }

// Only text is lowered, so lowerPrefix must already be lowercase: "HTTP/1.1" matches "http" but
// never "HTTP".
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
  return true;
}

// Only these five statuses count as redirections; 300 and 304, for example, are not followed.
bool IsRedirection(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<TTarget> CrackUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = DWORD(-1);
  parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) return std::nullopt;
  TTarget target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  if (parts.lpszUrlPath) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return target;
}

std::optional<std::wstring> QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  // The first call only learns the size in bytes; any error other than a short buffer, such as a
  // missing header, means there is no text.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // On success, size counts the bytes without the terminator, so the extra character is dropped.
  text.resize(size / sizeof(wchar_t));
  return text;
}

std::optional<std::wstring> CombineUrl(const std::wstring& base, const std::wstring& location) {
  std::wstring out(base.size() + location.size() + 64, L'\0');
  DWORD size = DWORD(out.size());
  HRESULT hr = UrlCombineW(base.c_str(), location.c_str(), out.data(), &size, 0);
  // E_POINTER means the guessed buffer was too short and size now holds the characters needed; one
  // retry with that much room follows.
  if (hr == E_POINTER) {
    out.resize(size + 1);
    size = DWORD(out.size());
    hr = UrlCombineW(base.c_str(), location.c_str(), out.data(), &size, 0);
  }
  if (FAILED(hr)) return std::nullopt;
  out.resize(size);
  return out;
}

UniqueInternet OpenSession(uint16_t minimumTlsVersion, const char*& failedStep) {
  UniqueInternet session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    failedStep = "WinHttpOpen";
    return session;
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  // With minimumTlsVersion 0x0303 both 1.2 and 1.3 are offered; with 0x0304 only 1.3 is, so on a
  // system lacking 1.3 no protocol is left and the session fails.
  if (minimumTlsVersion <= 0x0303) protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                        sizeof protocols)) {
    // Systems without TLS 1.3 refuse its flag; 1.2 alone is still within the minimum.
    protocols &= ~DWORD(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3);
    if (!protocols || !WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                        sizeof protocols)) {
      failedStep = "Setting the TLS versions";
      return UniqueInternet();
    }
  }
  return session;
}

}  // namespace seal::workbench::winhttp
