/*
 * Builds message text from printf-style patterns. The numeric overloads first rewrite %d to %lld
 * so that their long long arguments match the pattern. Format then measures the text with a first
 * snprintf call and writes it with a second.
 */
#include "engine/errors.h"

#include <cstdio>
#include <vector>

namespace seal::engine {

namespace {
template <class... A>
std::string Format(const char* pattern, A... args) {
  int n = std::snprintf(nullptr, 0, pattern, args...);
  // A zero length or an encoding error returns the pattern unchanged.
  if (n <= 0) return pattern;
  std::vector<char> buf(size_t(n) + 1);
  std::snprintf(buf.data(), buf.size(), pattern, args...);
  return std::string(buf.data(), size_t(n));
}
// Our texts use %d; pass them as long long through an adjusted pattern.
std::string Widen(const char* pattern) {
  std::string p;
  for (const char* c = pattern; *c; ++c) {
    // Only an exact %d pair is rewritten, and stepping past the d keeps it from being copied a
    // second time.
    if (c[0] == '%' && c[1] == 'd') {
      p += "%lld";
      ++c;
    } else {
      p += *c;
    }
  }
  return p;
}
}  // namespace

std::string FormatText(const char* pattern, long long a) {
  return Format(Widen(pattern).c_str(), a);
}
std::string FormatText(const char* pattern, long long a, long long b) {
  return Format(Widen(pattern).c_str(), a, b);
}
std::string FormatText(const char* pattern, long long a, long long b, long long c, long long d) {
  return Format(Widen(pattern).c_str(), a, b, c, d);
}
std::string FormatText(const char* pattern, const std::string& s) {
  return Format(pattern, s.c_str());
}

}  // namespace seal::engine
