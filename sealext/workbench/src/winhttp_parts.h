#pragma once
// What the document transfers and the seal server link share of WinHTTP: the session, the
// address parts, the headers that redirections need. Each caller turns a failure into its own
// error.
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "winsupport/win.h"

namespace seal::workbench::winhttp {

void CloseInternet(HINTERNET handle);
using UniqueInternet = win::UniqueHandle<win::detail::NullTraits<HINTERNET, &CloseInternet>>;

inline constexpr wchar_t kUserAgent[] = L"Mozilla/4.0 (compatible; ICS)";
inline constexpr int kMaxRedirections = 5;

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix);
bool IsRedirection(DWORD status);

struct TTarget {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

// Empty when WinHTTP cannot read the address; GetLastError says why.
std::optional<TTarget> CrackUrl(const std::wstring& url);

// A header's text, or nothing when the response has none.
std::optional<std::wstring> QueryText(HINTERNET request, DWORD info);

// location read against base, as a redirection is followed; empty when it makes no address.
std::optional<std::wstring> CombineUrl(const std::wstring& base, const std::wstring& location);

// A session that offers TLS from minimumTlsVersion on (TLS numbering: 0x0303 is 1.2). Empty on
// failure, with the failed step in failedStep and GetLastError saying why.
UniqueInternet OpenSession(uint16_t minimumTlsVersion, const char*& failedStep);

}  // namespace seal::workbench::winhttp
