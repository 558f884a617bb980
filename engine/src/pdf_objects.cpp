/*
 * Implements the PDF object model: null, booleans, numbers, strings, names, comments, references,
 * arrays, dictionaries, streams and indirect objects, each able to serialize and clone itself.
 * Whitespace after a token is stored compactly, as a small code for common spellings or as a heap
 * string otherwise, so that untouched objects are written back with their layout. Numbers, names
 * and references keep their source text when it is set. Containers adopt what is added to them, so
 * children get the container's file and the nearest indirect object as owner. Lookups and
 * serialization of a lazy dictionary go through the parser.
 */
#include "engine/pdf_objects.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "pdf_filters.h"
#include "pdf_parser.h"
#include "platform/codepage.h"

namespace seal::engine {

namespace {
// Objects put into a container belong to the container's file and indirect object.
void Adopt(TPDFObject& parent, TPDFObject& child) {
  // A child that already has a file keeps it. The owner is the parent itself when the parent is an
  // indirect object, otherwise the parent's own owner, so nested children share one owner.
  if (!child.File()) child.SetFile(parent.File());
  child.SetOwner(parent.Kind() == ObjKind::Indirect ? static_cast<TPDFIndirect*>(&parent)
                                                    : parent.Owner());
}

// Bytes outside printable ASCII, the PDF delimiters and '#' cannot appear raw in a name and are
// written as #XX escapes.
bool IsNameRegular(unsigned char c) {
  if (c < 0x21 || c > 0x7e) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
    case '#':
      return false;
  }
  return true;
}
// Spellings stored as their index instead of a heap string. The empty trail is code 0 and "\r\n"
// is code 3.
const std::string kCommonSpace[] = {"", " ", "\n", "\r\n", "\r", "\n\n", "  "};
}  // namespace

// ---- whitespace and the object base

uint8_t TPDFSpace::CodeOf(std::string_view ws) {
  // Linear search of the table. Any other spelling gives kOther, which must then be stored as a
  // string.
  for (uint8_t i = 0; i < std::size(kCommonSpace); ++i)
    if (ws == kCommonSpace[i]) return i;
  return kOther;
}

// The code must index the table. Get checks Other() first, so a heap string never reaches here.
const std::string& TPDFSpace::Common(uint8_t code) { return kCommonSpace[code]; }

TPDFSpace& TPDFSpace::operator=(const TPDFSpace& other) {
  // Copies through Get and Set, so the other object's heap string is duplicated rather than
  // shared.
  if (this != &other) Set(other.Get());
  return *this;
}

const std::string& TPDFSpace::Get() const {
  if (const std::string* other = Other()) return *other;
  return Common(uint8_t(m_bits));
}

void TPDFSpace::Set(std::string ws) {
  const uint8_t code = CodeOf(ws);
  std::string* old = Other();
  // m_bits holds either the small code or a pointer to a heap string. ws is taken by value and the
  // old pointer is freed only after the new value is stored, so setting a space to its own text
  // still works.
  m_bits = code == kOther ? reinterpret_cast<uintptr_t>(new std::string(std::move(ws))) : code;
  delete old;
}

// m_extra holds either an inline trail code or a pointer to Extra. Only the pointer is deleted;
// with a code alone, ExtraPtr gives null and the delete does nothing.
TPDFObject::~TPDFObject() { delete ExtraPtr(); }

// Promotes the inline trail code into a heap Extra on first need, carrying the code over so the
// trail is kept.
TPDFObject::Extra& TPDFObject::Extras() {
  if (!ExtraPtr()) {
    auto* e = new Extra;
    e->trailCode = uint8_t(m_extra);
    m_extra = reinterpret_cast<uintptr_t>(e);
  }
  return *ExtraPtr();
}

// A common trail with no Extra stays inline. Once an Extra exists, the code goes there. An
// uncommon trail keeps its text in Extra. For example, " " stores code 1 inline, while "\t"
// allocates an Extra with trailCode kOther.
void TPDFObject::SetTrail(std::string trail) {
  const uint8_t code = TPDFSpace::CodeOf(trail);
  if (code != TPDFSpace::kOther && !ExtraPtr()) {
    m_extra = code;
    return;
  }
  Extra& e = Extras();
  e.trailCode = code;
  if (code == TPDFSpace::kOther)
    e.trail = std::move(trail);
  else
    e.trail.clear();
}

// Always allocates an Extra if there is none.
void TPDFObject::SetWritten(int64_t at, int64_t length) {
  Extra& e = Extras();
  e.writtenAt = at;
  e.writtenLength = length;
}

void TPDFObject::SetSource(std::string text) {
  // An empty text with no Extra does nothing, so clearing the source of a plain number allocates
  // nothing.
  if (!text.empty() || ExtraPtr()) Extras().source = std::move(text);
}

void TPDFObject::CopyBaseTo(TPDFObject& to) const {
  // Copies the file, trail and source text, but not the owner.
  to.SetFile(File());
  to.SetTrail(Trail());
  if (const std::string* source = Source()) to.SetSource(*source);
}

std::unique_ptr<TPDFObject> TPDFNull::Clone() const {
  auto o = std::make_unique<TPDFNull>();
  o->SetTrail(Trail());
  o->SetFile(File());
  return o;
}

std::unique_ptr<TPDFObject> TPDFBoolean::Clone() const {
  auto o = std::make_unique<TPDFBoolean>(m_value);
  o->SetTrail(Trail());
  o->SetFile(File());
  return o;
}

// ---- numbers

std::string FormatNumber(double v) {
  // Non-finite values have no PDF spelling and are written as 0.
  if (!std::isfinite(v)) return "0";
  char buf[64];
  // Whole values below 9e18 fit a long long and are written without a fraction: 3.0 gives "3".
  if (v == std::floor(v) && std::fabs(v) < 9.0e18) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, r.ptr);
  }
  // Six significant digits: 1.23456789 gives "1.23457". General format switches to an exponent for
  // very large or very small magnitudes.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  std::string s(buf, r.ptr);
  if (s.find('e') == std::string::npos) return s;
  // PDF has no exponent form: large values lose only their fraction, tiny ones are spelled out.
  if (std::fabs(v) >= 1) {
    // A whole value of 1.5e19 is too large for the integer branch, and general format gives
    // "1.5e+19", so it is printed fixed as 15000000000000000000.
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // Ten fixed decimals, then trailing zeros trimmed: 1.5e-7 gives "0.0000001500" and then
  // "0.00000015". Magnitudes below 5e-11 round to zeros and end as "0", with "-0" included.
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
  s.assign(buf, r.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s.assign(1, '0');
  return s;
}

int RoundHalfUp(double v) {
  // NaN fails v == v and gives 0. floor(v + 0.5) rounds halves up, so 2.5 gives 3 and -2.5 gives
  // -2. Results are clamped to the int range.
  if (!(v == v)) return 0;
  double r = std::floor(v + 0.5);
  if (r >= double(INT_MAX)) return INT_MAX;
  if (r <= double(INT_MIN)) return INT_MIN;
  return int(r);
}

TPDFReal::TPDFReal(double value) : m_value(value) {}
TPDFReal::TPDFReal(std::string text, double value, bool valid)
    : m_value(valid ? value : std::numeric_limits<double>::quiet_NaN()) {
  // Most numbers are written as this layer writes them: only others keep their text.
  if (!valid || text != FormatNumber(value)) SetSource(std::move(text));
}

void TPDFReal::Serialize(std::string& out) const {
  if (const std::string* source = Source())
    out += *source;
  else
    out += FormatNumber(m_value);
}

std::string TPDFReal::Text() const {
  std::string s;
  Serialize(s);
  return s;
}

std::unique_ptr<TPDFObject> TPDFReal::Clone() const {
  auto o = std::make_unique<TPDFReal>(m_value);
  CopyBaseTo(*o);
  return o;
}
// A NaN value is never integral, since it compares unequal to its own floor.
bool TPDFReal::IsInteger() const { return Value() == std::floor(Value()); }
int TPDFReal::AsInt() const { return RoundHalfUp(Value()); }
int64_t TPDFReal::AsInt64() const {
  // Same half-up rounding as RoundHalfUp, clamped at ±9.2e18 so the cast stays inside int64. NaN
  // gives 0.
  if (!(m_value == m_value)) return 0;
  double r = std::floor(m_value + 0.5);
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return int64_t(r);
}
void TPDFReal::SetValue(double value) {
  m_value = value;
  // Clearing the source makes the new value print in canonical form instead of the old text.
  SetSource({});
}

// ---- strings, names, comments, references

void TPDFString::Serialize(std::string& out) const {
  // Source text, when present, is written verbatim. Otherwise hex strings use lowercase digits,
  // and literal strings escape parentheses, backslash, CR and LF: the bytes a(b become (a\(b).
  if (!m_source.empty()) {
    out += m_source;
    return;
  }
  if (m_hex) {
    out += '<';
    out += HexLower(m_bytes);
    out += '>';
    return;
  }
  out += '(';
  for (unsigned char c : m_bytes) {
    switch (c) {
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += char(c);
    }
  }
  out += ')';
}

std::unique_ptr<TPDFObject> TPDFString::Clone() const {
  auto o = std::make_unique<TPDFString>(m_bytes, m_hex);
  o->m_source = m_source;
  o->SetTrail(Trail());
  o->SetFile(File());
  return o;
}

TPDFName::~TPDFName() {
  // Only a value whose low bit is clear is treated as a heap string and deleted.
  if (!(m_name & 1)) delete reinterpret_cast<std::string*>(m_name);
}

void TPDFName::Serialize(std::string& out) const {
  if (const std::string* source = Source()) {
    out += *source;
    return;
  }
  // Each irregular byte becomes '#' plus two uppercase hex digits, so the name "A B" is written
  // /A#20B.
  static const char kHex[] = "0123456789ABCDEF";
  out += '/';
  for (unsigned char c : Name()) {
    if (IsNameRegular(c)) {
      out += char(c);
    } else {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::unique_ptr<TPDFObject> TPDFName::Clone() const {
  auto o = std::make_unique<TPDFName>(Name());
  CopyBaseTo(*o);
  return o;
}

std::unique_ptr<TPDFObject> TPDFComment::Clone() const {
  auto o = std::make_unique<TPDFComment>(m_text);
  o->SetTrail(Trail());
  o->SetFile(File());
  return o;
}

void TPDFRef::Serialize(std::string& out) const {
  if (const std::string* source = Source()) {
    out += *source;
    return;
  }
  out += std::to_string(m_number);
  out += ' ';
  out += std::to_string(m_generation);
  out += " R";
}

std::unique_ptr<TPDFObject> TPDFRef::Clone() const {
  auto o = std::make_unique<TPDFRef>(m_number, m_generation);
  CopyBaseTo(*o);
  return o;
}

TPDFIndirect* TPDFRef::Resolve() const {
  // A reference with no file cannot be resolved and gives null.
  return File() ? File()->Resolve(m_number, m_generation) : nullptr;
}

// Follows one level: a reference gives its target's value and an indirect object gives its own
// value. Anything else is returned as is. An unresolvable reference gives null.
TPDFObject* Deref(TPDFObject* object) {
  if (!object) return nullptr;
  if (auto* r = object->As<TPDFRef>()) {
    TPDFIndirect* ind = r->Resolve();
    return ind ? ind->Object() : nullptr;
  }
  if (auto* ind = object->As<TPDFIndirect>()) return ind->Object();
  return object;
}

// ---- compound objects

TPDFCpxObj::TPDFCpxObj() = default;
TPDFCpxObj::~TPDFCpxObj() = default;

// The const_cast lets const lookups fill in a lazily parsed container.
void TPDFCpxObj::Expand() const { TPDFParser::ExpandLazy(const_cast<TPDFCpxObj&>(*this)); }

// ---- arrays

void TPDFArray::Serialize(std::string& out) const {
  // Only the space after '[' is stored here. The separators between items come from each item's
  // Write.
  out += '[';
  out += m_openTrail.Get();
  for (const auto& item : m_items) item->Write(out);
  out += ']';
}

std::unique_ptr<TPDFObject> TPDFArray::Clone() const {
  auto o = std::make_unique<TPDFArray>();
  o->SetFile(File());
  o->SetTrail(Trail());
  o->m_openTrail = m_openTrail;
  // Deep copy: each item is cloned.
  for (const auto& item : m_items) o->m_items.push_back(item->Clone());
  return o;
}

TPDFObject* TPDFArray::ResolvedAt(size_t i) const {
  // i must be below the item count. An explicit null and an unresolvable reference both give null.
  TPDFObject* o = Deref(m_items[i].get());
  return o && o->Kind() == ObjKind::Null ? nullptr : o;
}

TPDFObject* TPDFArray::Add(std::unique_ptr<TPDFObject> item) {
  // An item with no trail gets a single space, so neighbouring items do not run together when
  // written.
  if (item->Trail().empty()) item->SetTrail(" ");
  Adopt(*this, *item);
  m_items.push_back(std::move(item));
  return m_items.back().get();
}

void TPDFArray::Insert(size_t i, std::unique_ptr<TPDFObject> item) {
  if (item->Trail().empty()) item->SetTrail(" ");
  Adopt(*this, *item);
  // An index past the end appends.
  m_items.insert(m_items.begin() + std::ptrdiff_t(std::min(i, m_items.size())), std::move(item));
}

void TPDFArray::Remove(size_t i) {
  // An out-of-range index is ignored.
  if (i >= m_items.size()) return;
  m_items.erase(m_items.begin() + std::ptrdiff_t(i));
}

void TPDFArray::Clear() { m_items.clear(); }

void TPDFArray::AddNumber(double v) { Add(std::make_unique<TPDFReal>(v)); }
void TPDFArray::AddName(const std::string& name) { Add(std::make_unique<TPDFName>(name)); }
void TPDFArray::AddString(const std::string& bytes, bool hex) {
  Add(std::make_unique<TPDFString>(bytes, hex));
}
void TPDFArray::AddRef(const TPDFIndirect* target) {
  // target must be non-null. The reference takes the target's file so it can later be resolved.
  auto r = std::make_unique<TPDFRef>(target->Number(), target->Generation());
  r->SetFile(target->File());
  Add(std::move(r));
}

// ---- dictionaries

void TPDFDictionary::Serialize(std::string& out) const {
  // A lazy dictionary whose text the parser can still supply is written from that text. Otherwise
  // its key and value pairs are written in order.
  if (m_lazy && TPDFParser::LazyText(*this, out)) return;
  out += "<<";
  out += OpenTrail();
  for (const auto& [key, value] : Items()) {
    key->Write(out);
    value->Write(out);
  }
  out += ">>";
}

void TPDFDictionary::CopyItemsTo(TPDFDictionary& to) const {
  to.m_openTrail.Set(OpenTrail());
  for (const auto& [key, value] : Items()) {
    auto k = key->Clone();
    // The cast back to TPDFName holds because TPDFName::Clone creates a TPDFName.
    to.m_items.emplace_back(std::unique_ptr<TPDFName>(static_cast<TPDFName*>(k.release())),
                            value->Clone());
  }
}

std::unique_ptr<TPDFObject> TPDFDictionary::Clone() const {
  auto o = std::make_unique<TPDFDictionary>();
  o->SetFile(File());
  o->SetTrail(Trail());
  CopyItemsTo(*o);
  return o;
}

TPDFObject* TPDFDictionary::Find(std::string_view key) const {
  // Returns the raw value, possibly a reference. The first matching key wins.
  if (m_lazy) return TPDFParser::LazyFind(*this, key);
  for (const auto& [k, v] : m_items)
    if (k->Name() == key) return v.get();
  return nullptr;
}

TPDFObject* TPDFDictionary::Lookup(std::string_view key) const {
  // An explicit null is reported as absent, so the getters treat /Key null like a missing key.
  TPDFObject* o = Deref(Find(key));
  return o && o->Kind() == ObjKind::Null ? nullptr : o;
}

TPDFObject* TPDFDictionary::Set(std::string_view key, std::unique_ptr<TPDFObject> value) {
  // value must be non-null. A matching key has its value replaced in place, which keeps key order.
  // Otherwise a new key with a trailing space is appended.
  Adopt(*this, *value);
  for (auto& [k, v] : Items()) {
    if (k->Name() == key) {
      // Keep the layout of the value it replaces.
      if (value->Trail().empty()) value->SetTrail(v->Trail());
      v = std::move(value);
      return v.get();
    }
  }
  auto name = std::make_unique<TPDFName>(std::string(key));
  name->SetTrail(" ");
  Adopt(*this, *name);
  m_items.emplace_back(std::move(name), std::move(value));
  return m_items.back().second.get();
}

bool TPDFDictionary::Remove(std::string_view key) {
  Items();
  // Only the first matching key is removed. The result tells whether one was found.
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->first->Name() == key) {
      m_items.erase(it);
      return true;
    }
  }
  return false;
}

std::string TPDFDictionary::GetName(std::string_view key, const std::string& def) const {
  auto* n = LookupAs<TPDFName>(key);
  return n ? n->Name() : def;
}
double TPDFDictionary::GetNumber(std::string_view key, double def) const {
  auto* n = LookupAs<TPDFReal>(key);
  return n ? n->Value() : def;
}
int TPDFDictionary::GetInt(std::string_view key, int def) const {
  auto* n = LookupAs<TPDFReal>(key);
  // Rounds half up through AsInt, so /Key 2.5 gives 3.
  return n ? n->AsInt() : def;
}
std::string TPDFDictionary::GetString(std::string_view key, const std::string& def) const {
  auto* s = LookupAs<TPDFString>(key);
  return s ? s->Bytes() : def;
}
platform::DateTime TPDFDictionary::GetDate(std::string_view key) const {
  auto* s = LookupAs<TPDFString>(key);
  // A missing key or unparsable text gives a default DateTime.
  return s ? ParseDate(s->Bytes()) : platform::DateTime{};
}

namespace {
template <class T>
T* Required(const TPDFDictionary& d, std::string_view key) {
  // Throws when the key is missing, null or of another type, so the required getters never fall
  // back to a default.
  T* o = d.LookupAs<T>(key);
  if (!o) throw EElPDFTypeError("Object not found");
  return o;
}
}  // namespace

std::string TPDFDictionary::GetNameRequired(std::string_view key) const {
  return Required<TPDFName>(*this, key)->Name();
}
double TPDFDictionary::GetNumberRequired(std::string_view key) const {
  return Required<TPDFReal>(*this, key)->Value();
}
int TPDFDictionary::GetIntRequired(std::string_view key) const {
  return Required<TPDFReal>(*this, key)->AsInt();
}
std::string TPDFDictionary::GetStringRequired(std::string_view key) const {
  return Required<TPDFString>(*this, key)->Bytes();
}

void TPDFDictionary::SetInt(std::string_view key, long long v) {
  // Stored as a double, so magnitudes beyond 2^53 lose precision.
  Set(key, std::make_unique<TPDFReal>(double(v)));
}
void TPDFDictionary::SetNumber(std::string_view key, double v) {
  Set(key, std::make_unique<TPDFReal>(v));
}
void TPDFDictionary::SetBool(std::string_view key, bool v) {
  Set(key, std::make_unique<TPDFBoolean>(v));
}
void TPDFDictionary::SetName(std::string_view key, const std::string& name) {
  Set(key, std::make_unique<TPDFName>(name));
}
void TPDFDictionary::SetString(std::string_view key, const std::string& bytes, bool hex) {
  Set(key, std::make_unique<TPDFString>(bytes, hex));
}
void TPDFDictionary::SetText(std::string_view key, const std::string& ansi, bool hex) {
  // Text with any byte of 0x80 or above is stored as UTF-16BE behind FE FF.
  SetString(key, EncodeTextString(ansi), hex);
}
void TPDFDictionary::SetDate(std::string_view key, const platform::DateTime& t) {
  SetString(key, FormatDate(t));
}
void TPDFDictionary::SetRect(std::string_view key, int x1, int y1, int x2, int y2) {
  auto a = std::make_unique<TPDFArray>();
  // The array takes this dictionary's file before the numbers are added, so each number adopts it.
  a->SetFile(File());
  for (int v : {x1, y1, x2, y2}) a->AddNumber(v);
  Set(key, std::move(a));
}
void TPDFDictionary::SetRef(std::string_view key, const TPDFIndirect* target) {
  auto r = std::make_unique<TPDFRef>(target->Number(), target->Generation());
  r->SetFile(target->File());
  Set(key, std::move(r));
}

// ---- streams

void TPDFStream::Serialize(std::string& out) const {
  // Writes the dictionary, then the raw still-encoded bytes between the keywords. /Length is
  // updated by SetData, not here.
  TPDFDictionary::Serialize(out);
  out += m_dictTrail;
  out += "stream";
  out += m_streamTrail;
  out += RawData();
  out += m_endTrail;
  out += "endstream";
}

std::unique_ptr<TPDFObject> TPDFStream::Clone() const {
  auto o = std::make_unique<TPDFStream>();
  o->SetFile(File());
  o->SetTrail(Trail());
  CopyItemsTo(*o);
  // Copies the file position as well as any in-memory data, so a clone of an unread stream reads
  // the same bytes from the file.
  o->m_data = m_data;
  o->m_inMemory = m_inMemory;
  o->m_dataPos = m_dataPos;
  o->m_dataLen = m_dataLen;
  o->m_cryptId = m_cryptId;
  o->m_dictTrail = m_dictTrail;
  o->m_streamTrail = m_streamTrail;
  o->m_endTrail = m_endTrail;
  return o;
}

std::string TPDFStream::RawData() const {
  // In-memory data wins. An unknown position, a zero length or no file gives empty.
  if (m_inMemory) return m_data;
  if (m_dataPos < 0 || m_dataLen <= 0 || !File()) return {};
  return File()->ReadBytes(m_dataPos, size_t(m_dataLen));
}

std::string TPDFStream::DecodedData() const {
  // Only data still read from the file is decrypted. Data set in memory is decoded as it stands.
  if (m_cryptId && !m_inMemory && File())
    return DecodeStreamData(*this, File()->DecryptStreamData(*this, m_cryptId, RawData()));
  return DecodeStreamData(*this, RawData());
}

void TPDFStream::SetData(std::string raw) {
  m_data = std::move(raw);
  m_inMemory = true;
  // raw is the encoded bytes. /Length is set to their size and /Filter is left as it is.
  SetInt("Length", static_cast<long long>(m_data.size()));
}

// ---- indirect objects

TPDFIndirect::TPDFIndirect(int number, int generation, std::unique_ptr<TPDFObject> object)
    : m_number(number), m_generation(generation), m_object(std::move(object)) {
  // The value's owner becomes this indirect object.
  if (m_object) Adopt(*this, *m_object);
}

void TPDFIndirect::Serialize(std::string& out) const {
  // Writes "N G obj", the space after obj, the value, then endobj.
  out += std::to_string(m_number);
  out += ' ';
  out += std::to_string(m_generation);
  out += " obj";
  out += m_objTrail.Get();
  if (m_object) m_object->Write(out);
  out += "endobj";
}

std::unique_ptr<TPDFObject> TPDFIndirect::Clone() const {
  auto o = std::make_unique<TPDFIndirect>(m_number, m_generation,
                                          m_object ? m_object->Clone() : nullptr);
  o->SetFile(File());
  o->SetTrail(Trail());
  o->m_objTrail = m_objTrail;
  o->m_endTrail = m_endTrail;
  o->m_container = m_container;
  o->m_index = m_index;
  return o;
}

void TPDFIndirect::SetObject(std::unique_ptr<TPDFObject> object) {
  m_object = std::move(object);
  // The owner is set to this object directly. A null value leaves the indirect object empty.
  if (m_object) {
    if (!m_object->File()) m_object->SetFile(File());
    m_object->SetOwner(this);
  }
}

TPDFDictionary* TPDFIndirect::Dict() const { return DerefDict(m_object.get()); }
// No dereferencing is done: only a stream held directly counts.
TPDFStream* TPDFIndirect::Stream() const { return m_object ? m_object->As<TPDFStream>() : nullptr; }

// ---- text strings and dates

std::string EncodeTextString(const std::string& ansi) {
  // Pure ASCII is returned unchanged. Any byte of 0x80 or above converts the whole string.
  for (unsigned char c : ansi)
    if (c >= 0x80) return "\xFE\xFF" + platform::AnsiToUtf16BE(ansi);
  return ansi;
}

std::string DecodeTextString(const std::string& bytes) {
  // Only an even-length string that starts with FE FF is taken as UTF-16BE. Anything else is
  // returned as is.
  if (bytes.size() >= 2 && bytes.size() % 2 == 0 && uint8_t(bytes[0]) == 0xFE &&
      uint8_t(bytes[1]) == 0xFF)
    return platform::Utf16BEToAnsi(bytes.substr(2));
  return bytes;
}

std::string FormatDate(const platform::DateTime& t) { return "D:" + FormatTimestamp(t); }

std::string FormatTimestamp(const platform::DateTime& t) {
  char buf[64];
  // Each field is reduced to its width, so non-negative fields always give 14 digits. A five-digit
  // year keeps its last four.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

namespace {
std::string Hex(std::string_view bytes, const char* digits) {
  // Two digits per byte, high nibble first.
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
}  // namespace

std::string HexLower(std::string_view bytes) { return Hex(bytes, "0123456789abcdef"); }
std::string HexUpper(std::string_view bytes) { return Hex(bytes, "0123456789ABCDEF"); }

std::string FormatDateWithZone(const platform::DateTime& t, int utcOffsetMinutes) {
  if (utcOffsetMinutes == 0) return FormatDate(t) + "Z";
  // The offset in minutes becomes +HH'MM': 330 gives +05'30', -90 gives -01'30', and zero gives Z.
  const int a = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d'%02d'", utcOffsetMinutes < 0 ? '-' : '+', a / 60 % 100,
                a % 60);
  return FormatDate(t) + buf;
}

platform::DateTime ParseDate(const std::string& text) {
  std::string_view s(text);
  // The D: prefix is optional. Missing later fields take defaults: month and day 1, time 0. A
  // short year or any non-digit gives -1, which fails validation and returns a default DateTime.
  if (s.substr(0, 2) == "D:") s.remove_prefix(2);
  auto field = [&](size_t pos, size_t len, int def) {
    if (s.size() < pos + len) return pos == 0 ? -1 : def;
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  platform::DateTime t{field(0, 4, 0), field(4, 2, 1),  field(6, 2, 1),
                       field(8, 2, 0), field(10, 2, 0), field(12, 2, 0)};
  // February allows 29 here, and the leap-year rule below then rejects day 29 in common years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool ok = t.year >= 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
            t.day <= kDays[t.month - 1] && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
            t.minute < 60 && t.second >= 0 && t.second < 60;
  if (ok && t.month == 2 && t.day == 29)
    ok = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  return ok ? t : platform::DateTime{};
}

}  // namespace seal::engine
