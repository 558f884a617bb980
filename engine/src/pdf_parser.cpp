/*
 * Parses PDF syntax from a TPDFSource, which serves bytes either from a file through a refilling
 * window or from an in-memory string. ReadItem takes tokens from Next and builds numbers,
 * references, names, strings, arrays and dictionaries, each tied to the file through Own and given
 * the whitespace and comments after it as its trail. ReadIndirectHeader and ReadIndirectBody read
 * "n g obj … endobj", attach stream data by its /Length, and turn top-level dictionaries into lazy
 * ones that keep only the position and length of their text. LazyFind, LazyText and ExpandLazy
 * later read that text again with a fresh parser over an in-memory source, reuse values already
 * built, and decrypt new ones once DecryptLazy has set the flag. Failures throw EElPDFParseError
 * with a byte position.
 */
#include "pdf_parser.h"

#include <array>
#include <charconv>
#include <climits>
#include <string_view>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "pdf_decrypt.h"
#include "platform/file.h"

namespace seal::engine {

namespace {
// The first Fill of a source reads up to 1024 bytes and every later Fill up to kWindow, so a small
// object costs one small read.
constexpr size_t kFirstWindow = 1024;
constexpr size_t kWindow = 65536;

// Byte classes, looked up once per byte: the tokenizer runs over every object read.
constexpr uint8_t kWhite = 1, kDelim = 2, kNumber = 4;
// Built at compile time; a byte may carry several bits, and '+', '-', '.' and digits are number
// bytes that also count as regular because they are neither white nor delimiters.
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c : {0, 9, 10, 12, 13, 32}) t[size_t(c)] |= kWhite;
  for (char c : std::string_view("()<>[]{}/%")) t[uint8_t(c)] |= kDelim;
  for (char c : std::string_view("+-.0123456789")) t[uint8_t(c)] |= kNumber;
  return t;
}();
// Peek returns -1 past the end, so the c >= 0 guards make all three tests false at EOF, and any
// byte Peek returns is 0..255 and indexes the table safely.
bool IsWhite(int c) { return c >= 0 && (kClasses[size_t(c)] & kWhite); }
bool IsRegular(int c) { return c >= 0 && !(kClasses[size_t(c)] & (kWhite | kDelim)); }
bool IsNumberChar(int c) { return c >= 0 && (kClasses[size_t(c)] & kNumber); }

// Appends the run of bytes that pass `test`, taken from the source's buffer a block at a time.
template <class Test>
inline void TakeWhile(TPDFSource& src, std::string& out, Test test) {
  // Each pass takes the passing run inside the current buffer; when the run reaches the buffer's
  // end, the loop goes round so that Peek can refill and the run can continue across the block
  // boundary.
  while (true) {
    const std::string_view ahead = src.Ahead();
    size_t n = 0;
    while (n < ahead.size() && test(uint8_t(ahead[n]))) ++n;
    // Most runs are a byte or a few: appending them one by one avoids a copy call.
    if (n <= 8) {
      for (size_t i = 0; i < n; ++i) out.push_back(ahead[i]);
    } else {
      out.append(ahead.data(), n);
    }
    src.Skip(n);
    // Stops when the run ended inside the buffer, or when the first byte after it (Peek refills
    // when the buffer is used up, -1 at EOF) fails the test. An empty Ahead gives n = 0 and goes
    // straight to this Peek.
    if (n < ahead.size() || !test(src.Peek())) return;
  }
}
// Returns -1 for any byte that is not a hex digit; callers check for that before using the value.
int HexVal(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
[[noreturn]] void Fail(const char* text, int64_t pos) { throw EElPDFParseError(text, pos); }

void SetOwnerDeep(TPDFObject* o, TPDFIndirect* owner, int depth = 0) {
  // Keeps the recursion bounded; parsed trees stay within this depth because ReadItem fails once
  // depth exceeds kMaxDepth.
  if (!o || depth > TPDFParser::kMaxDepth + 2) return;
  o->SetOwner(owner);
  // A lazy dictionary's values get their owner when they are built.
  if (auto* c = o->Kind() == ObjKind::Dictionary ? static_cast<TPDFCpxObj*>(o) : nullptr;
      c && c->IsLazy())
    return;
  // Streams share the dictionary layout, so the static_cast below serves both kinds; keys are not
  // visited, only values.
  if (auto* a = o->As<TPDFArray>()) {
    for (size_t i = 0; i < a->Count(); ++i) SetOwnerDeep(a->At(i), owner, depth + 1);
  } else if (o->Kind() == ObjKind::Dictionary || o->Kind() == ObjKind::Stream) {
    // Never through references: following one here would load the object it points at.
    auto* d = static_cast<TPDFDictionary*>(o);
    for (size_t i = 0; i < d->Count(); ++i) SetOwnerDeep(d->ValueAt(i), owner, depth + 1);
  }
}
}  // namespace

// Replaces the buffer with the block that starts at m_pos. Returns -1 when the position is outside
// [0, size) or for an in-memory source, whose buffer is the whole data. Example: size 3000, pos
// 2500, second fill: min(65536, 500) = 500 bytes.
int TPDFSource::Fill() {
  if (m_pos < 0 || m_pos >= m_size || !m_file) return -1;
  // Most objects are small: read a little first, then larger blocks when reading on.
  size_t window = m_fills++ == 0 ? kFirstWindow : kWindow;
  size_t n = size_t(std::min<int64_t>(int64_t(window), m_size - m_pos));
  m_buf.resize(n);
  n = m_file->ReadAt(m_pos, m_buf.data(), n);
  // A short read shrinks the buffer, so Peek only ever sees bytes actually read; a read of zero
  // bytes returns -1.
  m_buf.resize(n);
  m_bufStart = m_pos;
  return n ? uint8_t(m_buf[0]) : -1;
}

// Clamps the range to [0, size) and returns empty when it is empty. It copies from the buffer when
// the range lies inside it, and otherwise reads the file directly; a short read gives fewer bytes.
std::string TPDFSource::Slice(int64_t from, int64_t to) {
  if (from < 0) from = 0;
  if (to > m_size) to = m_size;
  if (to <= from) return {};
  if (!m_file) return m_buf.substr(size_t(from), size_t(to - from));
  if (from >= m_bufStart && to <= m_bufStart + int64_t(m_buf.size()))
    return m_buf.substr(size_t(from - m_bufStart), size_t(to - from));
  std::string s(size_t(to - from), '\0');
  s.resize(m_file->ReadAt(from, s.data(), s.size()));
  return s;
}

// Collects whitespace and comments exactly as they stand so that they can be written back. A
// comment runs up to and includes its line end (CR, LF or CRLF). It returns empty when the next
// byte starts neither.
std::string TPDFParser::ReadTrail() {
  std::string ws;
  // Mostly a single space.
  if (m_src.Peek() == ' ') {
    m_src.Skip(1);
    ws.push_back(' ');
  }
  while (true) {
    int c = m_src.Peek();
    if (IsWhite(c)) {
      TakeWhile(m_src, ws, [](int c) { return IsWhite(c); });
    } else if (c == '%') {
      while ((c = m_src.Peek()) >= 0 && c != '\r' && c != '\n') ws += char(m_src.Get());
      if (c == '\r') {
        ws += char(m_src.Get());
        if (m_src.Peek() == '\n') ws += char(m_src.Get());
      } else if (c == '\n') {
        ws += char(m_src.Get());
      }
    } else {
      return ws;
    }
  }
}

// Reads at most 64 regular bytes; a longer word is cut there and the rest stays unread.
std::string TPDFParser::ReadWord() {
  std::string w;
  while (IsRegular(m_src.Peek()) && w.size() < 64) w += char(m_src.Get());
  return w;
}

// Precondition: positioned at "(" (Next leaves it unread). Decodes into out and returns the raw
// text from "(" to ")" inclusive. Unescaped parentheses nest and stay in the decoded bytes; the
// string ends only at the ")" that brings nest to 0.
std::string TPDFParser::ReadLiteral(std::string& out) {
  int64_t start = m_src.Pos();
  m_src.Get();  // "("
  int nest = 1;
  while (true) {
    int c = m_src.Get();
    if (c < 0) Fail("Unexpected EOF", m_src.Pos());
    if (c == '(') {
      ++nest;
    } else if (c == ')') {
      if (--nest == 0) break;
    } else if (c == '\r') {
      if (m_src.Peek() == '\n') m_src.Get();
      c = '\n';
    } else if (c == '\\') {
      c = m_src.Get();
      if (c < 0) Fail("Unexpected EOF", m_src.Pos());
      switch (c) {
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        // A backslash before a line end is a continuation: nothing is appended, and CRLF counts as
        // one line end.
        case '\r':
          if (m_src.Peek() == '\n') m_src.Get();
          continue;
        case '\n':
          continue;
        default:
          // Up to three octal digits, kept to one byte: \101 gives 65, \0 gives 0, and \777 gives
          // 511 & 0xff = 255.
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int i = 0; i < 2 && m_src.Peek() >= '0' && m_src.Peek() <= '7'; ++i)
              v = v * 8 + (m_src.Get() - '0');
            c = v & 0xff;
          }
      }
    }
    out += char(c);
  }
  return m_src.Slice(start, m_src.Pos());
}

// Precondition: positioned at a single "<". Whitespace between digits is skipped, each pair of
// digits makes one byte, and the raw text including "<" and ">" is returned.
std::string TPDFParser::ReadHex(std::string& out) {
  int64_t start = m_src.Pos();
  m_src.Get();  // "<"
  int hi = -1;
  while (true) {
    int c = m_src.Get();
    if (c < 0) Fail("Unexpected EOF", m_src.Pos());
    if (c == '>') break;
    if (IsWhite(c)) continue;
    int v = HexVal(c);
    if (v < 0) Fail("Unexpected character", m_src.Pos() - 1);
    if (hi < 0) {
      hi = v;
    } else {
      out += char(hi * 16 + v);
      hi = -1;
    }
  }
  // An odd final digit is padded with zero: "<ABC>" decodes to 0xAB 0xC0.
  if (hi >= 0) out += char(hi * 16);
  return m_src.Slice(start, m_src.Pos());
}

// Classifies by the first byte. Strings are left unread at their opening byte for ReadLiteral or
// ReadHex. Name text keeps the "/" and any raw '#' escapes. A number token is any run of '+', '-',
// '.' and digits, so "1.2.3" is a single token and MakeNumber judges it.
TPDFParser::Tok TPDFParser::Next(std::string& text) {
  text.clear();
  int c = m_src.Peek();
  if (c < 0) return Tok::Eof;
  switch (c) {
    case '/':
      m_src.Get();
      text.assign(1, '/');
      TakeWhile(m_src, text, [](int c) { return IsRegular(c); });
      return Tok::Name;
    case '(':
      return Tok::String;
    case '<':
      m_src.Get();
      if (m_src.Peek() == '<') {
        m_src.Get();
        return Tok::DictOpen;
      }
      // Steps back onto the "<" that ReadHex expects to consume.
      m_src.Seek(m_src.Pos() - 1);
      return Tok::HexString;
    case '>':
      m_src.Get();
      if (m_src.Get() != '>') Fail("Unexpected character", m_src.Pos() - 1);
      return Tok::DictClose;
    case '[':
      m_src.Get();
      return Tok::ArrayOpen;
    case ']':
      m_src.Get();
      return Tok::ArrayClose;
  }
  if (IsNumberChar(c)) {
    TakeWhile(m_src, text, [](int c) { return IsNumberChar(c); });
    return Tok::Number;
  }
  // Delimiters that no case above handles, such as ')', '{' or '}', fail here; '%' normally never
  // gets here because trails consume comments.
  if (!IsRegular(c)) Fail("Unexpected character", m_src.Pos());
  while (IsRegular(m_src.Peek())) {
    text += char(m_src.Get());
    // Words are limited to 64 bytes: the 65th byte fails instead of growing the token.
    if (text.size() > 64) Fail("Unexpected character", m_src.Pos());
  }
  return Tok::Word;
}

// Invalid text still makes a TPDFReal that keeps the text with the valid flag false and value 0,
// so it can be written back unchanged.
std::unique_ptr<TPDFObject> TPDFParser::MakeNumber(const std::string& text) {
  // [+-]? digits [. digits] | [+-]? . digits
  size_t i = 0, digits = 0;
  bool valid = true, dot = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !dot) {
      dot = true;
    } else {
      valid = false;
      break;
    }
  }
  if (digits == 0) valid = false;
  double v = 0;
  // Example: "-042" sums the digits to 42 and the leading '-' gives -42; a '+' sign leaves the
  // value positive.
  if (valid && !dot && digits <= 15) {
    // Whole numbers of up to 15 digits are exact in a double: no conversion needed.
    int64_t whole = 0;
    for (char c : text)
      if (c >= '0' && c <= '9') whole = whole * 10 + (c - '0');
    v = text[0] == '-' ? -double(whole) : double(whole);
  } else if (valid) {
    std::string t = text[0] == '+' ? text.substr(1) : text;
    bool neg = t[0] == '-';
    if (neg) t.erase(0, 1);
    if (t[0] == '.') t.insert(t.begin(), '0');  // from_chars wants a leading digit
    std::from_chars(t.data(), t.data() + t.size(), v);
    if (neg) v = -v;
  }
  return std::make_unique<TPDFReal>(text, v, valid);
}

// Accepts only plain digit strings of 1 to 10 digits that are at most INT_MAX; ten digits always
// fit in long long, so "2147483648" is rejected by value rather than by overflow.
bool TPDFParser::IsObjectNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT_MAX) return false;
  value = int(v);
  return true;
}

// A closing token where a value must stand is an error here; ReadItem reports it only through
// Closing.
std::unique_ptr<TPDFObject> TPDFParser::ReadValue(int depth) {
  Closing closing;
  auto value = ReadItem(depth, closing);
  if (!value) Fail("Bad object", m_src.Pos());
  return value;
}

// Reads one token and builds the object it starts. Nesting is counted by depth and fails past
// kMaxDepth. Every path that returns an object sets its trail, except the nullptr returned at a
// closing token.
std::unique_ptr<TPDFObject> TPDFParser::ReadItem(int depth, Closing& closing) {
  if (depth > kMaxDepth) Fail("Bad object", m_src.Pos());
  int64_t start = m_src.Pos();
  std::string text;
  std::unique_ptr<TPDFObject> obj;
  const Tok tok = Next(text);
  switch (tok) {
    case Tok::Eof:
      Fail("Unexpected EOF", start);
    case Tok::Number: {
      int n = 0, g = 0;
      // "n g R" is tried only after a nonnegative integer; on any mismatch the position returns to
      // just after the first number, and the trail is then read again below.
      if (IsObjectNumber(text, n)) {
        int64_t after = m_src.Pos();
        ReadTrail();
        std::string t2, t3;
        // Only digits can start a generation and only "R" a reference: anything else is not
        // tokenized twice.
        const int g0 = m_src.Peek();
        if (g0 >= '0' && g0 <= '9' && Next(t2) == Tok::Number && IsObjectNumber(t2, g)) {
          ReadTrail();
          int64_t wordAt = m_src.Pos();
          if (m_src.Peek() == 'R' && Next(t3) == Tok::Word && t3 == "R") {
            auto ref = std::make_unique<TPDFRef>(n, g);
            // Most references are written "n g R": only other spellings keep their text.
            std::string source = m_src.Slice(start, m_src.Pos());
            if (source != ref->ToString()) ref->SetSource(std::move(source));
            // The reference returns here with its own trail, skipping the shared tail at the end
            // of the function.
            Own(ref.get());
            ref->SetTrail(ReadTrail());
            return ref;
          }
          (void)wordAt;
        }
        m_src.Seek(after);
      }
      obj = MakeNumber(text);
      break;
    }
    case Tok::Name: {
      // Drops the "/" and decodes "#xx" escapes: "/A#41" gives "AA"; a '#' without two hex digits
      // after it stays literal.
      std::string name;
      if (text.find('#') == std::string::npos) {
        name.assign(text, 1);
      } else {
        for (size_t i = 1; i < text.size(); ++i) {
          if (text[i] == '#' && i + 2 < text.size() + 0 && HexVal(text[i + 1]) >= 0 &&
              HexVal(text[i + 2]) >= 0) {
            name += char(HexVal(text[i + 1]) * 16 + HexVal(text[i + 2]));
            i += 2;
          } else {
            name += text[i];
          }
        }
      }
      std::unique_ptr<TPDFName> n;
      // With a file, names are interned in the file's m_names set and the TPDFName points at that
      // set's element.
      if (m_file)
        n.reset(new TPDFName(TPDFName::Shared{}, &*m_file->m_names.insert(std::move(name)).first));
      else
        n = std::make_unique<TPDFName>(std::move(name));
      // Keeps the raw text only when re-encoding the name would not reproduce it, for example when
      // it used '#' escapes.
      if (text != n->ToString()) n->SetSource(std::move(text));
      obj = std::move(n);
      break;
    }
    case Tok::String: {
      auto s = std::make_unique<TPDFString>();
      std::string bytes;
      s->m_source = ReadLiteral(bytes);
      s->m_bytes = std::move(bytes);
      obj = std::move(s);
      break;
    }
    case Tok::HexString: {
      auto s = std::make_unique<TPDFString>(std::string(), true);
      std::string bytes;
      s->m_source = ReadHex(bytes);
      s->m_bytes = std::move(bytes);
      obj = std::move(s);
      break;
    }
    // Containers return directly because ParseDict and ParseArray set their own trails at the
    // closing token.
    case Tok::DictOpen:
      return ParseDict(depth + 1);
    case Tok::ArrayOpen:
      return ParseArray(depth + 1);
    case Tok::ArrayClose:
    case Tok::DictClose:
      // The closing token is handed back to the caller (ParseDict, ParseArray or LazyFind), which
      // decides whether it is the closer it expects.
      closing.tok = tok;
      closing.trail = ReadTrail();
      return nullptr;
    case Tok::Word:
      if (text == "null") {
        obj = std::make_unique<TPDFNull>();
      } else if (text == "true" || text == "false") {
        obj = std::make_unique<TPDFBoolean>(text == "true");
      } else if (text == "stream") {
        Fail("Illegal stream dictionary", start);
      } else {
        Fail("Unexpected character", start);
      }
      break;
  }
  Own(obj.get());
  obj->SetTrail(ReadTrail());
  return obj;
}

// After "<<", reads name/value pairs until ">>". A key that is not a name fails, and so does ">>"
// right after a key, because values go through ReadValue. Duplicate keys are all kept, in order.
std::unique_ptr<TPDFObject> TPDFParser::ParseDict(int depth) {
  auto dict = std::make_unique<TPDFDictionary>();
  Own(dict.get());
  dict->m_openTrail.Set(ReadTrail());
  while (true) {
    Closing closing;
    auto key = ReadItem(depth, closing);
    if (!key && closing.tok == Tok::DictClose) {
      dict->SetTrail(std::move(closing.trail));
      return dict;
    }
    if (!key || key->Kind() != ObjKind::Name) Fail("Bad object", m_src.Pos());
    auto value = ReadValue(depth);
    dict->m_items.emplace_back(std::unique_ptr<TPDFName>(static_cast<TPDFName*>(key.release())),
                               std::move(value));
  }
}

// Reads items until "]"; a stray ">>" inside an array fails as a bad object.
std::unique_ptr<TPDFObject> TPDFParser::ParseArray(int depth) {
  auto arr = std::make_unique<TPDFArray>();
  Own(arr.get());
  arr->m_openTrail.Set(ReadTrail());
  while (true) {
    Closing closing;
    auto item = ReadItem(depth, closing);
    if (!item && closing.tok == Tok::ArrayClose) {
      arr->SetTrail(std::move(closing.trail));
      return arr;
    }
    if (!item) Fail("Bad object", m_src.Pos());
    arr->m_items.push_back(std::move(item));
  }
}

// Needs both numbers to pass IsObjectNumber and the word to be exactly "obj". The whitespace
// between the parts is read and discarded. On any mismatch the position is restored to where the
// header would start.
bool TPDFParser::ReadIndirectHeader(int& number, int& generation) {
  int64_t start = m_src.Pos();
  std::string t;
  if (Next(t) == Tok::Number && IsObjectNumber(t, number)) {
    ReadTrail();
    if (Next(t) == Tok::Number && IsObjectNumber(t, generation)) {
      ReadTrail();
      // Checks for a regular byte before tokenizing, so that something like "<<" is never consumed
      // as a word.
      if (IsRegular(m_src.Peek()) && Next(t) == Tok::Word && t == "obj") return true;
    }
  }
  m_src.Seek(start);
  return false;
}

// Expects to be positioned just after the "stream" keyword. It moves the dictionary's members and
// trails into a new stream and records where the data lies; the data itself is not read here.
std::unique_ptr<TPDFObject> TPDFParser::ParseStream(std::unique_ptr<TPDFDictionary> dict) {
  int64_t at = m_src.Pos();
  if (!m_src.IsFile() || !m_file) Fail("Invalid stream data", at);
  auto stream = std::make_unique<TPDFStream>();
  Own(stream.get());
  stream->m_items = std::move(dict->m_items);
  stream->m_openTrail.Set(dict->OpenTrail());
  stream->m_dictTrail = dict->Trail();
  std::string eol;
  // The line end after "stream" (CR, CRLF or LF) is consumed and kept so that it can be written
  // back.
  if (m_src.Peek() == '\r') {
    eol += char(m_src.Get());
    if (m_src.Peek() == '\n') eol += char(m_src.Get());
  } else if (m_src.Peek() == '\n') {
    eol += char(m_src.Get());
  }
  // /Length must be a valid integer, either direct or the value of the indirect object it
  // references; any other form leaves -1, and the stream fails below.
  int64_t length = -1;
  TPDFObject* len = stream->Find("Length");
  if (auto* n = len ? len->As<TPDFReal>() : nullptr) {
    if (n->IsValid() && n->IsInteger()) length = n->AsInt64();
  } else if (auto* r = len ? len->As<TPDFRef>() : nullptr) {
    // The reference may lead back here (a /Length in its own object); the load guard answers
    // nothing then.
    TPDFIndirect* target = m_file->Resolve(r->Number(), r->Generation());
    auto* n2 = target ? target->Object()->As<TPDFReal>() : nullptr;
    if (n2 && n2->IsValid() && n2->IsInteger()) length = n2->AsInt64();
  }
  int64_t dataPos = m_src.Pos();
  // The length must be nonnegative and fit between the data start and the end of the source.
  if (length < 0 || length > m_src.Size() - dataPos) Fail("Invalid stream data", dataPos);
  m_src.Seek(dataPos + length);
  std::string endWs;
  while (IsWhite(m_src.Peek())) endWs += char(m_src.Get());
  std::string word = ReadWord();
  if (word != "endstream") Fail("Invalid stream data", dataPos + length);
  stream->SetSourceData(dataPos, length, eol);
  stream->m_endTrail = endWs;
  stream->SetTrail(ReadTrail());
  return stream;
}

// Reads the rest of an object after ReadIndirectHeader. "n g obj endobj" gets a null value. A
// dictionary followed by "stream" becomes a stream; any other dictionary becomes lazy, located by
// its file offset. Non-dictionaries may not be followed by "stream". Then "endobj" is required.
std::unique_ptr<TPDFIndirect> TPDFParser::ReadIndirectBody(int number, int generation) {
  std::string objTrail = ReadTrail();
  std::unique_ptr<TPDFObject> value;
  int64_t at = m_src.Pos();
  if (ReadWord() == "endobj") {
    value = std::make_unique<TPDFNull>();
    Own(value.get());
    // Steps back so that the single "endobj" check below handles this case too.
    m_src.Seek(at);
  } else {
    m_src.Seek(at);
    const int64_t valueAt = at;
    value = ReadValue(1);
    if (value->Kind() == ObjKind::Dictionary) {
      at = m_src.Pos();
      if (ReadWord() == "stream") {
        std::unique_ptr<TPDFDictionary> dict(static_cast<TPDFDictionary*>(value.release()));
        value = ParseStream(std::move(dict));
      } else {
        m_src.Seek(at);
        // Container 0 and base 0 mean that the dictionary's position is a plain file offset, and
        // its owners are set all the way down.
        value = MakeLazy(std::move(value), valueAt, true, 0, 0);
      }
    } else {
      at = m_src.Pos();
      if (ReadWord() == "stream") Fail("Illegal stream dictionary", at);
      m_src.Seek(at);
    }
  }
  at = m_src.Pos();
  if (ReadWord() != "endobj") Fail("Bad object", at);
  auto ind = std::make_unique<TPDFIndirect>(number, generation, std::move(value));
  Own(ind.get());
  ind->SetObjTrail(std::move(objTrail));
  ind->SetEndTrail(ReadTrail());
  // Owners are set only once the indirect object exists; lazy dictionaries stop the walk and set
  // owners on their values as they build them.
  SetOwnerDeep(ind->Object(), ind.get());
  return ind;
}

// Used for objects inside an object stream: base is added to positions in this source to locate
// the dictionary within the container's decoded data, and owners are not set below the top.
std::unique_ptr<TPDFObject> TPDFParser::ReadMemberValue(int container, int64_t base) {
  const int64_t at = m_src.Pos();
  return MakeLazy(ReadValue(1), at, false, container, base);
}

std::unique_ptr<TPDFObject> TPDFParser::MakeLazy(std::unique_ptr<TPDFObject> value, int64_t from,
                                                 bool ownersDeep, int container, int64_t base) {
  if (!value || value->Kind() != ObjKind::Dictionary || !m_file) return value;
  // The dictionary's end is the current position minus its trail. Example: "<</A 1>>  " read from
  // 100 ends at 110 with a 2-byte trail, so to = 108 and the length is 8.
  const int64_t to = m_src.Pos() - int64_t(value->Trail().size());
  // At least "<<>>", and no longer than the 30-bit length field can hold.
  if (to - from < 4 || to - from > 0x3fffffff) return value;
  const std::string head = m_src.Slice(from, from + 2), tail = m_src.Slice(to - 2, to);
  // A dictionary whose span does not start with "<<" and end with ">>" is returned as parsed.
  if (head != "<<" || tail != ">>") return value;
  // The parsed members are dropped with value and only the trail is copied over; ExpandLazy
  // restores the opening trail and the members from the text.
  auto dict = std::make_unique<TPDFDictionary>();
  Own(dict.get());
  dict->SetTrail(value->Trail());
  dict->m_lazy = std::make_unique<TPDFLazyMembers>();
  dict->m_lazy->at = base + from;
  dict->m_lazy->length = uint32_t(to - from) & 0x3fffffff;
  dict->m_lazy->container = container;
  dict->m_lazy->ownersDeep = ownersDeep;
  return dict;
}

// A linear search of the two inline slots (empty ones skipped) and then the overflow list; nullptr
// when that member has not been built.
TPDFObject* TPDFLazyMembers::Find(uint32_t index) const {
  for (const Built& b : first)
    if (b.value && b.index == index) return b.value.get();
  if (more)
    for (const Built& b : *more)
      if (b.index == index) return b.value.get();
  return nullptr;
}

// Fills the first empty inline slot, or else appends to the list, created on first need.
// Duplicates are not checked; LazyFind calls Find first.
TPDFObject* TPDFLazyMembers::Add(uint32_t index, std::unique_ptr<TPDFObject> value) {
  for (Built& b : first) {
    if (!b.value) {
      b = {index, std::move(value)};
      return b.value.get();
    }
  }
  if (!more) more = std::make_unique<std::vector<Built>>();
  more->push_back({index, std::move(value)});
  return more->back().value.get();
}

// Reads the stored span again, either from the file or from the decoded data of the containing
// object stream, on each call.
std::string TPDFParser::LazySource(const TPDFDictionary& dict) {
  const TPDFLazyMembers& lazy = *dict.m_lazy;
  TPDFFile& file = *dict.File();
  std::string text = lazy.container ? file.ObjectStreamText(lazy.container, lazy.at, lazy.length)
                                    : file.ReadBytes(lazy.at, lazy.length);
  // The file changed under us (or a container decodes differently): never parse a fragment.
  if (text.size() != lazy.length) throw EElPDFParseError("Unexpected EOF", lazy.at);
  return text;
}

// Walks the members from the start with a fresh parser over a copy of the text, counting pairs and
// parsing and discarding the values of other keys. The first pair with the key wins. It returns
// nullptr at ">>" or at a key that is not a name.
TPDFObject* TPDFParser::LazyFind(const TPDFDictionary& dict, std::string_view key) {
  TPDFLazyMembers& lazy = *dict.m_lazy;
  TPDFSource src(LazySource(dict));
  TPDFParser parser(dict.File(), src);
  // Skips "<<" and its trail, which MakeLazy checked were there.
  src.Skip(2);
  parser.ReadTrail();
  // The depth at which the whole object was parsed when it was read, so limits agree.
  constexpr int kDepth = 2;
  for (uint32_t i = 0;; ++i) {
    Closing closing;
    auto k = parser.ReadItem(kDepth, closing);
    if (!k || k->Kind() != ObjKind::Name) return nullptr;
    if (static_cast<TPDFName&>(*k).Name() != key) {
      parser.ReadValue(kDepth);
      continue;
    }
    // A value built earlier is returned as is, so repeated lookups give the same object and any
    // changes made to it stay.
    if (TPDFObject* built = lazy.Find(i)) return built;
    auto value = parser.ReadValue(kDepth);
    if (lazy.ownersDeep) SetOwnerDeep(value.get(), dict.Owner());
    if (lazy.decrypt && dict.Owner() && dict.File() && dict.File()->m_decryptor)
      dict.File()->m_decryptor->DecryptMember(dict, key, *value, dict.Owner()->Id());
    return lazy.Add(i, std::move(value));
  }
}

// Raw text may stand in for the dictionary only while no member has been built. Empty looks at the
// first inline slot, which Add always fills first. The text includes "<<" and ">>" but not the
// trail.
bool TPDFParser::LazyText(const TPDFDictionary& dict, std::string& out) {
  if (!dict.m_lazy->Empty()) return false;
  out += LazySource(dict);
  return true;
}

// Parses the whole text, puts the values already built in place of the new parses at their indices
// so that pointers handed out stay valid, and then ends the lazy state. The dictionary keeps its
// own trail.
void TPDFParser::ExpandLazy(TPDFCpxObj& object) {
  auto& dict = static_cast<TPDFDictionary&>(object);
  TPDFLazyMembers& lazy = *dict.m_lazy;
  TPDFSource src(LazySource(dict));
  TPDFParser parser(dict.File(), src);
  auto full = parser.ReadValue(1);
  auto& parsed = static_cast<TPDFDictionary&>(*full);
  std::vector<bool> fresh(parsed.m_items.size(), true);
  lazy.ForEach([&](TPDFLazyMembers::Built& b) {
    // A stored index past the parsed member count is ignored.
    if (b.index >= parsed.m_items.size()) return;
    parsed.m_items[b.index].second = std::move(b.value);
    fresh[b.index] = false;
  });
  // Taking m_lazy out ends the lazy state while done keeps its flags for the steps below.
  std::unique_ptr<TPDFLazyMembers> done = std::move(dict.m_lazy);
  dict.m_openTrail = std::move(parsed.m_openTrail);
  dict.m_items = std::move(parsed.m_items);
  if (done->ownersDeep)
    for (auto& item : dict.m_items) SetOwnerDeep(item.second.get(), dict.Owner());
  // Values handed out before were decrypted when they were built.
  const TPDFDecryptor* decryptor = dict.File() ? dict.File()->m_decryptor.get() : nullptr;
  if (done->decrypt && decryptor && dict.Owner())
    for (size_t i = 0; i < dict.m_items.size(); ++i)
      if (fresh[i])
        decryptor->DecryptMember(dict, dict.KeyAt(i), *dict.m_items[i].second, dict.Owner()->Id());
}

// Only sets the flag; decryption happens as LazyFind or ExpandLazy builds values.
bool TPDFParser::DecryptLazy(TPDFDictionary& dict) {
  if (!dict.m_lazy) return false;
  dict.m_lazy->decrypt = 1;
  return true;
}

}  // namespace seal::engine
