/*
 * Converts text between the active code page, UTF-8 and big-endian UTF-16 with the Windows
 * conversion calls, putting '?' in place of anything that cannot be converted. The active code
 * page is chosen on first use from SEAL_CODEPAGE, named as iconv names it, or else from the system
 * ANSI code page. It is cached under a mutex until SetSystemCodePage replaces it with a checked,
 * ASCII-compatible page. Every conversion goes through UTF-16 wide strings. A strict Decode or
 * Encode of the whole text is tried first, and only when it fails do the lossy paths retry one
 * character at a time.
 */
#include "platform/codepage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "win32.h"

namespace seal::platform {
namespace {

// Keeps the name as the user gave it, next to the Windows code page number it maps to.
struct CodePage {
  std::string name;
  UINT number = 0;
};

std::mutex g_mutex;
std::optional<CodePage> g_codePage;  // empty until first asked

// The names iconv uses on POSIX, so that SEAL_CODEPAGE means the same on both systems; plain
// numbers and CPnnn/WINDOWS-nnn name Windows code pages directly.
UINT NumberFromName(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    UINT number;
  } kNames[] = {
      {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},     {"GBK", 936},        {"GB2312", 936},
      {"GB18030", 54936},     {"BIG5", 950},         {"SHIFT_JIS", 932},  {"SJIS", 932},
      {"EUC-KR", 949},        {"ISO-8859-1", 28591}, {"LATIN1", 28591},   {"ISO-8859-2", 28592},
      {"ISO-8859-15", 28605}, {"KOI8-R", 20866},     {"US-ASCII", 20127}, {"ASCII", 20127},
      {"UTF-16", 1200},       {"UTF-16LE", 1200},    {"UTF-16BE", 1201},  {"UTF-32", 12000},
  };
  for (const auto& entry : kNames)
    if (upper == entry.name) return entry.number;
  // Strips a CP, WINDOWS- or IBM prefix. For example, "cp1252" becomes "CP1252", then the digits
  // "1252", then 1252. A name that is neither in the table nor one to five digits gives 0.
  std::string digits = upper;
  for (const char* prefix : {"CP", "WINDOWS-", "IBM"}) {
    if (upper.rfind(prefix, 0) == 0) digits = upper.substr(std::string(prefix).size());
  }
  if (digits.empty() || digits.size() > 5) return 0;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  return static_cast<UINT>(std::stoul(digits));
}

std::string NameFromNumber(UINT number) {
  return number == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(number);
}

CodePage EnvironmentCodePage() {
  if (const char* name = std::getenv("SEAL_CODEPAGE"); name && *name) {
    const UINT number = NumberFromName(name);
    // A name that does not map to an installed code page is ignored, and the system ANSI page is
    // used instead.
    if (number != 0 && IsValidCodePage(number)) return {name, number};
  }
  const UINT acp = GetACP();
  return {NameFromNumber(acp), acp};
}

CodePage Current() {
  std::lock_guard lock(g_mutex);
  // Chosen once; later calls get a copy of the cached value.
  if (!g_codePage) g_codePage = EnvironmentCodePage();
  return *g_codePage;
}

std::wstring Utf16BEToWide(const std::string& bytes) {
  std::wstring wide;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<wchar_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  // Bytes pair up high byte first. A valid surrogate pair is kept as it is, and a lone surrogate
  // or a trailing odd byte becomes '?', so the bytes 00 41 D8 give "A?".
  for (size_t i = 0; i < units; ++i) {
    const wchar_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      wide += c;
      wide += unit(++i);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      wide += L'?';  // a lone surrogate
    } else {
      wide += c;
    }
  }
  if (bytes.size() % 2) wide += L'?';
  return wide;
}

std::string WideToUtf16BE(const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  for (wchar_t c : wide) {
    out += static_cast<char>((c >> 8) & 0xFF);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// Length of the character starting at text[i] in the code page (1 for a bad lead byte).
size_t CharLength(const std::string& text, size_t i, UINT cp) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (cp == CP_UTF8) {
    // A UTF-8 lead byte gives the length directly; a continuation or ASCII byte counts as 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
  }
  if (cp == 54936) {  // GB18030 has four-byte forms: lead, digit, lead, digit
    if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') return 4;
  }
  return IsDBCSLeadByteEx(cp, lead) ? 2 : 1;
}

bool Decode(const std::string& text, UINT cp, std::wstring& wide) {
  if (text.empty()) {
    wide.clear();
    return true;
  }
  // The first call only measures and the second fills in. With MB_ERR_INVALID_CHARS, any bad
  // sequence makes the whole call fail.
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return true;
}

// Every byte sequence the code page cannot read becomes one '?' per bad byte, as on POSIX.
std::wstring DecodeLossy(const std::string& text, UINT cp) {
  std::wstring wide;
  if (Decode(text, cp, wide)) return wide;
  wide.clear();
  // Decodes one character at a time and moves on one byte after a failure. In UTF-8, "A\xE9B"
  // fails as a whole; then "\xE9B", clipped from 3 bytes to 2, fails and gives '?', so the result
  // is "A?B".
  for (size_t i = 0; i < text.size();) {
    const size_t length = std::min(CharLength(text, i, cp), text.size() - i);
    std::wstring one;
    if (Decode(text.substr(i, length), cp, one)) {
      wide += one;
      i += length;
    } else {
      wide += L'?';
      ++i;
    }
  }
  return wide;
}

bool Encode(const std::wstring& wide, UINT cp, std::string& text) {
  if (wide.empty()) {
    text.clear();
    return true;
  }
  const bool utf8 = cp == CP_UTF8;
  // UTF-8 takes no default-character flag, so that argument must be null for it. For other pages,
  // WC_NO_BEST_FIT_CHARS stops look-alike substitutes, and a used default character counts as
  // failure.
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultArg = utf8 ? nullptr : &usedDefault;
  const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, usedDefaultArg);
  if (n <= 0 || usedDefault) return false;
  text.resize(static_cast<size_t>(n));
  WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  // Without best fit, some code pages still map a missing character to their own default.
  std::wstring back;
  return utf8 || (Decode(text, cp, back) && back == wide);
}

// A character without a form in the code page becomes one '?' (a surrogate pair is one).
std::string EncodeLossy(const std::wstring& wide, UINT cp) {
  std::string text;
  if (Encode(wide, cp, text)) return text;
  text.clear();
  for (size_t i = 0; i < wide.size();) {
    size_t length = 1;
    // A high surrogate is encoded together with the unit after it, so the pair yields at most one
    // '?'.
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) length = 2;
    std::string one;
    text += Encode(wide.substr(i, length), cp, one) ? one : "?";
    i += length;
  }
  return text;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

UINT detail::CodePageNumber() { return Current().number; }

bool detail::TryAnsiToWide(const std::string& ansi, std::wstring& wide) {
  return Decode(ansi, CodePageNumber(), wide);
}

bool detail::TryWideToAnsi(const std::wstring& wide, std::string& ansi) {
  return Encode(wide, CodePageNumber(), ansi);
}

std::string SystemCodePage() { return Current().name; }

void SetSystemCodePage(const std::string& name) {
  const UINT number = NumberFromName(name);
  if (number == 0 || !IsValidCodePage(number))
    throw std::invalid_argument("Unknown code page conversion " + name + " -> UTF-8");
  const std::string ascii = "Az09 <>/=\"";
  std::wstring wide;
  // UTF-16 and UTF-32 pages are refused outright; any other page must decode the ASCII probe to
  // exactly the same characters.
  if (number == 1200 || number == 1201 || number == 12000 || !Decode(ascii, number, wide) ||
      wide != L"Az09 <>/=\"")
    throw std::invalid_argument("code page " + name + " is not ASCII-compatible");
  std::lock_guard lock(g_mutex);
  g_codePage = CodePage{name, number};
}

std::string AnsiToUtf8(const std::string& ansi) {
  // ASCII reads the same in every page this accepts, so it is returned without conversion.
  if (IsAscii(ansi)) return ansi;
  return EncodeLossy(DecodeLossy(ansi, detail::CodePageNumber()), CP_UTF8);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  return EncodeLossy(DecodeLossy(utf8, CP_UTF8), detail::CodePageNumber());
}

std::string AnsiToUtf16BE(const std::string& ansi) {
  return WideToUtf16BE(DecodeLossy(ansi, detail::CodePageNumber()));
}

std::string Utf16BEToAnsi(const std::string& utf16be) {
  return EncodeLossy(Utf16BEToWide(utf16be), detail::CodePageNumber());
}

std::string Utf16BEToUtf8(const std::string& utf16be) {
  return EncodeLossy(Utf16BEToWide(utf16be), CP_UTF8);
}

}  // namespace seal::platform
