#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace seal::platform {
namespace {

std::mutex g_mutex;
std::string g_codePage;  // empty until first asked

// The user's codeset from the environment's locale, without touching the process locale.
std::string EnvironmentCodePage() {
  if (const char* name = std::getenv("SEAL_CODEPAGE"); name && *name) return name;
  std::string codeset;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  }
  // The C locale reports plain ASCII; UTF-8 is its superset and keeps every byte meaningful.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") return "UTF-8";
  return codeset;
}

class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : m_cd(iconv_open(to.c_str(), from.c_str())) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::invalid_argument("Unknown code page conversion " + from + " -> " + to);
    }
  }
  ~Converter() { iconv_close(m_cd); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of input; a sequence that cannot be converted costs `skip` input bytes and
  // yields `replacement`.
  std::string Run(const std::string& input, size_t skip, const std::string& replacement) {
    std::string out;
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    while (true) {
      char* dst = out.data() + used;
      size_t outLeft = out.size() - used;
      size_t rc = iconv(m_cd, inLeft ? &in : nullptr, &inLeft, &dst, &outLeft);
      used = out.size() - outLeft;
      if (rc != static_cast<size_t>(-1)) {
        if (inLeft == 0) break;
        continue;
      }
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else if (errno == EILSEQ || errno == EINVAL) {
        size_t n = std::min(skip, inLeft);
        in += n;
        inLeft -= n;
        out.resize(used);
        out += replacement;
        used = out.size();
        out.resize(used + inLeft * 2 + 16);
      } else {
        throw std::runtime_error("Code page conversion failed");
      }
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t m_cd;
};

// Two stages through UTF-32 so that a bad source byte and a character the target lacks each
// become exactly one '?'.
std::string Convert(const std::string& text, const std::string& from, size_t fromUnit,
                    const std::string& to) {
  if (text.empty()) return {};
  static const std::string kQuestion32("?\0\0\0", 4);
  Converter decode("UTF-32LE", from);
  std::string wide = decode.Run(text, fromUnit, kQuestion32);
  Converter encode(to, "UTF-32LE");
  std::string question = to == "UTF-16BE" ? std::string("\0?", 2) : std::string("?");
  return encode.Run(wide, 4, question);
}

}  // namespace

std::string SystemCodePage() {
  std::lock_guard lock(g_mutex);
  if (g_codePage.empty()) g_codePage = EnvironmentCodePage();
  return g_codePage;
}

void SetSystemCodePage(const std::string& name) {
  Converter check("UTF-8", name);  // throws for a name iconv does not know
  const std::string ascii = "Az09 <>/=\"";
  if (Convert(ascii, "UTF-8", 1, name) != ascii)
    throw std::invalid_argument("code page " + name + " is not ASCII-compatible");
  std::lock_guard lock(g_mutex);
  g_codePage = name;
}

// Every code page we accept is ASCII-compatible, so plain ASCII (seal records full of
// hexadecimal pictures, mostly) needs no conversion at all.
static bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string AnsiToUtf8(const std::string& ansi) {
  if (IsAscii(ansi)) return ansi;
  return Convert(ansi, SystemCodePage(), 1, "UTF-8");
}

std::string Utf8ToAnsi(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  return Convert(utf8, "UTF-8", 1, SystemCodePage());
}

std::string AnsiToUtf16BE(const std::string& ansi) {
  return Convert(ansi, SystemCodePage(), 1, "UTF-16BE");
}

std::string Utf16BEToAnsi(const std::string& utf16be) {
  return Convert(utf16be, "UTF-16BE", 2, SystemCodePage());
}

std::string Utf16BEToUtf8(const std::string& utf16be) {
  return Convert(utf16be, "UTF-16BE", 2, "UTF-8");
}

}  // namespace seal::platform
