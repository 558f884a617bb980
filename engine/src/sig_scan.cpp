/*
 * Finds PDF values by their byte extents without building objects. Skip looks at a value's first
 * byte and steps over a literal string, hex string, name, array, dictionary, reference or bare
 * token, recursing into containers down to kMaxDepth levels. DictEntries uses it to list a
 * dictionary's keys with the spans of their values. ReadIndirectObject reads larger and larger
 * windows of a file until the object's value parses. The scanners return kNone or false for bytes
 * that end early or are malformed.
 */
#include <cstring>

#include "platform/file.h"
#include "sig_internal.h"

namespace seal::engine::sig {

namespace {

// Hostile nesting must not exhaust the stack.
constexpr int kMaxDepth = 64;

bool IsWhite(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}
// strchr would match the string's terminator for '\0', hence the explicit exclusion; '\0' counts
// as whitespace instead.
bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }
bool IsRegular(char c) { return !IsWhite(c) && !IsDelimiter(c); }

size_t SkipRegular(std::string_view b, size_t p) {
  while (p < b.size() && IsRegular(b[p])) ++p;
  return p;
}

// p must be at '('; a backslash skips the next byte so escaped parentheses do not count. Example:
// (a(b)c) reaches depth 2 and returns just past the last ')'. Unbalanced input gives kNone.
size_t SkipLiteral(std::string_view b, size_t p) {
  int depth = 0;
  for (; p < b.size(); ++p) {
    char c = b[p];
    if (c == '\\') {
      ++p;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return p + 1;
    }
  }
  return kNone;
}

// An empty range is not a number.
bool IsUnsigned(std::string_view b, size_t begin, size_t end) {
  if (begin >= end) return false;
  for (size_t i = begin; i < end; ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return true;
}

size_t Skip(std::string_view b, size_t p, int depth);

size_t SkipContainer(std::string_view b, size_t p, int depth, std::string_view close) {
  // Each nesting level adds one, so deeply nested arrays or dictionaries fail instead of recursing
  // further.
  if (depth > kMaxDepth) return kNone;
  for (;;) {
    p = SkipWhitespace(b, p);
    if (p >= b.size()) return kNone;
    if (b.compare(p, close.size(), close) == 0) return p + close.size();
    p = Skip(b, p, depth + 1);
    if (p == kNone) return kNone;
  }
}

size_t Skip(std::string_view b, size_t p, int depth) {
  p = SkipWhitespace(b, p);
  if (p >= b.size()) return kNone;
  char c = b[p];
  if (c == '(') return SkipLiteral(b, p);
  if (c == '<') {
    if (p + 1 < b.size() && b[p + 1] == '<') return SkipContainer(b, p + 2, depth, ">>");
    // A single '<' starts a hex string, which ends at the first '>'.
    size_t q = b.find('>', p);
    return q == kNone ? kNone : q + 1;
  }
  if (c == '[') return SkipContainer(b, p + 1, depth, "]");
  if (c == '/') return SkipRegular(b, p + 1);
  // A closing bracket or a brace where a value should start is malformed.
  if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') return kNone;
  size_t e = SkipRegular(b, p);
  // "num gen R" is one value.
  if (IsUnsigned(b, p, e)) {
    size_t g = SkipWhitespace(b, e);
    size_t ge = SkipRegular(b, g);
    if (g != e && IsUnsigned(b, g, ge)) {
      size_t r = SkipWhitespace(b, ge);
      if (r != ge && r < b.size() && b[r] == 'R' && (r + 1 == b.size() || !IsRegular(b[r + 1])))
        return r + 1;
    }
  }
  return e;
}

}  // namespace

// A % comment runs to the end of the line; the line-end byte is then skipped as whitespace.
size_t SkipWhitespace(std::string_view b, size_t p) {
  while (p < b.size()) {
    if (IsWhite(b[p])) {
      ++p;
    } else if (b[p] == '%') {
      while (p < b.size() && b[p] != '\r' && b[p] != '\n') ++p;
    } else {
      break;
    }
  }
  return p;
}

size_t SkipValue(std::string_view bytes, size_t pos) { return Skip(bytes, pos, 0); }

bool IsHexString(std::string_view v) {
  // The second byte must not be '<', which would make the value a dictionary; <> counts as an
  // empty hex string.
  return v.size() >= 2 && v.front() == '<' && v.back() == '>' && v[1] != '<';
}

bool DictEntries(std::string_view b, size_t p, std::vector<DictEntry>& out) {
  out.clear();
  p = SkipWhitespace(b, p);
  if (b.compare(p, 2, "<<") != 0) return false;
  p += 2;
  for (;;) {
    p = SkipWhitespace(b, p);
    if (p >= b.size()) return false;
    if (b.compare(p, 2, ">>") == 0) return true;
    if (b[p] != '/') return false;
    size_t k = SkipRegular(b, p + 1);
    DictEntry e;
    e.key.assign(b.substr(p + 1, k - p - 1));
    e.value.begin = SkipWhitespace(b, k);
    e.value.end = SkipValue(b, e.value.begin);
    // A value that fails to parse makes the whole dictionary incomplete; out keeps the entries
    // found so far.
    if (e.value.end == kNone) return false;
    p = e.value.end;
    out.push_back(std::move(e));
  }
}

Span FindKey(const std::vector<DictEntry>& entries, std::string_view key) {
  for (const DictEntry& e : entries)
    if (e.key == key) return e.value;
  return {};
}

bool ReadIndirectObject(const platform::File& file, int64_t offset, int number, int generation,
                        ObjectBytes& out, size_t maxBytes) {
  const int64_t size = file.Size();
  if (offset < 0 || offset >= size) return false;
  const std::string header = std::to_string(number) + " " + std::to_string(generation) + " obj";
  // Starts at 64 KiB and grows fourfold up to maxBytes (64 KiB, 256 KiB, 1 MiB and so on),
  // re-reading from offset each time.
  size_t want = 65536;
  for (;;) {
    size_t n = size_t(std::min<int64_t>(int64_t(want), size - offset));
    out.bytes.resize(n);
    // Shrinks to what the read returned, so a short read ends the buffer early.
    out.bytes.resize(file.ReadAt(offset, out.bytes.data(), n));
    std::string_view b = out.bytes;
    // The header must match exactly at offset, for example 12 0 obj for object 12, generation 0.
    if (b.compare(0, header.size(), header) != 0) return false;
    out.valueAt = SkipWhitespace(b, header.size());
    if (SkipValue(b, out.valueAt) != kNone) return true;
    // The value did not end within what was read: read more, up to the limit or the file end.
    if (int64_t(n) >= size - offset || want >= maxBytes) return false;
    want = std::min(want * 4, maxBytes);
  }
}

}  // namespace seal::engine::sig
