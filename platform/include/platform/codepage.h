#pragma once
// The configured "system code page" and conversions between it, UTF-8 and UTF-16.
#include <string>

namespace seal::platform {

// Code page name as iconv knows it ("UTF-8", "GBK", ...). Defaults to the locale's codeset;
// the environment variable SEAL_CODEPAGE overrides it.
std::string SystemCodePage();
void SetSystemCodePage(const std::string& name);

// Conversions; bytes that cannot be converted are replaced by '?'.
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::string AnsiToUtf16BE(const std::string& ansi);  // no byte-order mark
std::string Utf16BEToAnsi(const std::string& utf16be);
std::string Utf16BEToUtf8(const std::string& utf16be);

}  // namespace seal::platform
