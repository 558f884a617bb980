/*
 * Decides whether raw bytes look like an incremental PDF update to append after a file of a given
 * size, by text scans rather than parsing. The helpers each seek one marker: an "N G obj" header,
 * an xref section followed by trailer, or a /Type /XRef dictionary. IncrementalUpdateProblem runs
 * the checks in order and returns the first failing reason as a phrase, or an empty string.
 */
#include "update_check.h"

#include <cctype>
#include <string_view>

namespace seal::cli {
namespace {

bool Space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// "N G obj" somewhere in the bytes.
bool HasObject(std::string_view s) {
  // Walks back from each "obj" through space, digits, space, digits; "12 0 obj" matches, "12 0obj"
  // fails at the first space check.
  for (size_t at = s.find("obj"); at != std::string_view::npos; at = s.find("obj", at + 1)) {
    size_t i = at;
    auto skipSpace = [&] {
      size_t n = 0;
      while (i > 0 && Space(s[i - 1])) --i, ++n;
      return n;
    };
    auto skipDigits = [&] {
      size_t n = 0;
      while (i > 0 && Digit(s[i - 1])) --i, ++n;
      return n;
    };
    if (skipSpace() && skipDigits() && skipSpace() && skipDigits()) return true;
  }
  return false;
}

bool HasXrefTable(std::string_view s) {
  for (size_t at = s.find("xref"); at != std::string_view::npos; at = s.find("xref", at + 1)) {
    // Requiring a line start keeps "startxref" from matching.
    const bool lineStart = at == 0 || s[at - 1] == '\n' || s[at - 1] == '\r';
    const bool ends = at + 4 < s.size() && Space(s[at + 4]);
    if (lineStart && ends && s.find("trailer", at) != std::string_view::npos) return true;
  }
  return false;
}

bool HasXrefStream(std::string_view s) {
  for (size_t at = s.find("/Type"); at != std::string_view::npos; at = s.find("/Type", at + 1)) {
    size_t i = at + 5;
    while (i < s.size() && Space(s[i])) ++i;
    if (s.substr(i, 5) == "/XRef") return true;
  }
  return false;
}

}  // namespace

std::string IncrementalUpdateProblem(const std::string& bytes, int64_t fileSize) {
  std::string_view s(bytes);
  if (s.empty()) return "it is empty";
  if (!HasObject(s)) return "it holds no objects";
  if (!HasXrefTable(s) && !HasXrefStream(s)) return "it has no cross-reference section or stream";
  // Trailing whitespace is ignored, so "%%EOF\n" counts.
  size_t end = s.size();
  while (end > 0 && Space(s[end - 1])) --end;
  const size_t start = s.rfind("startxref");
  if (end < 5 || s.substr(end - 5, 5) != "%%EOF" || start == std::string_view::npos)
    return "it does not end with startxref and %%EOF";
  size_t i = start + 9;
  while (i < end && Space(s[i])) ++i;
  int64_t offset = 0;
  size_t digits = 0;
  // Capping at 18 digits keeps offset below the int64 limit.
  for (; i < end && Digit(s[i]) && digits < 18; ++i, ++digits) offset = offset * 10 + (s[i] - '0');
  if (digits == 0) return "its startxref has no offset";
  // With fileSize 5000, offset 4800 is refused and 5000 accepted.
  if (offset < fileSize) return "its startxref points inside the current file, not after its end";
  return {};
}

}  // namespace seal::cli
