#pragma once
// PDF object classes. Every object keeps the whitespace that followed it in the source
// (its "trail") so that rebuilding an unchanged object gives back its source bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace seal::engine {

class TPDFFile;
class TPDFIndirect;

// An indirect object named by number and generation. Unlike a pointer into the object table it
// cannot dangle: the file resolves it when asked. Number 0 names nothing.
struct TPDFObjectId {
  int number = 0;
  int generation = 0;
  explicit operator bool() const { return number > 0; }
  bool operator==(const TPDFObjectId&) const = default;
};

// Whitespace kept between tokens. Nearly always one of a few short runs: those are a code, and
// only other runs take a string of their own (a large file holds hundreds of thousands).
class TPDFSpace {
 public:
  TPDFSpace() = default;
  explicit TPDFSpace(std::string ws) { Set(std::move(ws)); }
  TPDFSpace(const TPDFSpace& other) { *this = other; }
  TPDFSpace& operator=(const TPDFSpace& other);
  TPDFSpace(TPDFSpace&& other) noexcept : m_bits(std::exchange(other.m_bits, 0)) {}
  TPDFSpace& operator=(TPDFSpace&& other) noexcept {
    std::swap(m_bits, other.m_bits);
    return *this;
  }
  ~TPDFSpace() { delete Other(); }

  const std::string& Get() const;
  void Set(std::string ws);
  // The code of a common run, or kOther.
  static uint8_t CodeOf(std::string_view ws);
  static const std::string& Common(uint8_t code);
  static constexpr uint8_t kOther = 0xff;

 private:
  // A code below 256, else the address of the run's own string (owned).
  std::string* Other() const {
    return m_bits > 0xff ? reinterpret_cast<std::string*>(m_bits) : nullptr;
  }
  uintptr_t m_bits = 0;
};

enum class ObjKind {
  Null,
  Boolean,
  Real,
  String,
  Name,
  Comment,
  Array,
  Dictionary,
  Stream,
  Indirect,
  Ref
};

class TPDFObject {
 public:
  TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;
  virtual ~TPDFObject();
  virtual ObjKind Kind() const = 0;
  // Appends the object's bytes (without its trail) to out.
  virtual void Serialize(std::string& out) const = 0;
  // Deep copy, owned by the same file; references keep pointing at the same objects.
  virtual std::unique_ptr<TPDFObject> Clone() const = 0;

  // Serialize plus the trail.
  void Write(std::string& out) const {
    Serialize(out);
    out += Trail();
  }
  std::string ToString() const {
    std::string s;
    Serialize(s);
    return s;
  }
  const std::string& Trail() const {
    const Extra* e = ExtraPtr();
    if (!e) return TPDFSpace::Common(uint8_t(m_extra));
    return e->trailCode == TPDFSpace::kOther ? e->trail : TPDFSpace::Common(e->trailCode);
  }
  void SetTrail(std::string trail);

  TPDFFile* File() const { return m_file; }
  void SetFile(TPDFFile* file) { m_file = file; }
  TPDFIndirect* Owner() const { return m_owner; }  // enclosing indirect object, if any
  void SetOwner(TPDFIndirect* owner) { m_owner = owner; }

  // Position and length of the last serialization into the file (-1 when never written); the
  // writers record it for every object of a written indirect object, nested ones included.
  int64_t WrittenAt() const { return ExtraPtr() ? ExtraPtr()->writtenAt : -1; }
  int64_t WrittenLength() const { return ExtraPtr() ? ExtraPtr()->writtenLength : -1; }
  void SetWritten(int64_t at, int64_t length);

  template <class T>
  T* As() {
    return Kind() == T::kKind ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* As() const {
    return Kind() == T::kKind ? static_cast<const T*>(this) : nullptr;
  }

 protected:
  // The exact source text of a parsed name or reference, kept only when it differs from what
  // Serialize builds (nullptr then).
  const std::string* Source() const {
    const Extra* e = ExtraPtr();
    return e && !e->source.empty() ? &e->source : nullptr;
  }
  void SetSource(std::string text);
  void CopyBaseTo(TPDFObject& to) const;  // file, trail and source

 private:
  // What few objects need: an uncommon trail, a source text, a written position.
  struct Extra {
    std::string trail;
    std::string source;
    int64_t writtenAt = -1;
    int64_t writtenLength = -1;
    uint8_t trailCode = 0;
  };
  Extra* ExtraPtr() const { return m_extra > 0xff ? reinterpret_cast<Extra*>(m_extra) : nullptr; }
  Extra& Extras();

  TPDFFile* m_file = nullptr;
  TPDFIndirect* m_owner = nullptr;
  // The trail's code while nothing else is kept, else the address of the Extra (owned): a large
  // file holds hundreds of thousands of objects, and most need neither.
  uintptr_t m_extra = 0;
};

class TPDFNull : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Null;
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override { out += "null"; }
  std::unique_ptr<TPDFObject> Clone() const override;
};

class TPDFBoolean : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Boolean;
  explicit TPDFBoolean(bool value = false) : m_value(value) {}
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override { out += m_value ? "true" : "false"; }
  std::unique_ptr<TPDFObject> Clone() const override;
  bool Value() const { return m_value; }

 private:
  bool m_value;
};

// Every number. Keeps its source text so that unchanged numbers are written back as they were.
class TPDFReal : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Real;
  explicit TPDFReal(double value = 0);                   // text from FormatNumber
  TPDFReal(std::string text, double value, bool valid);  // from the parser
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;
  std::unique_ptr<TPDFObject> Clone() const override;
  double Value() const { return m_value == m_value ? m_value : 0; }
  bool IsValid() const { return m_value == m_value; }
  bool IsInteger() const;
  // Nearest integer, an exact half rounding upward (595.5 gives 596); clamped to the int range.
  int AsInt() const;
  int64_t AsInt64() const;
  std::string Text() const;
  void SetValue(double value);

 private:
  double m_value = 0;  // NaN for text that is no valid number (which reads as 0)
};

class TPDFString : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::String;
  explicit TPDFString(std::string bytes = {}, bool hex = false)
      : m_bytes(std::move(bytes)), m_hex(hex) {}
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;  // literal with escapes, or lower-case hex
  std::unique_ptr<TPDFObject> Clone() const override;
  const std::string& Bytes() const { return m_bytes; }  // decoded bytes
  bool IsHex() const { return m_hex; }
  void SetBytes(std::string bytes) {
    m_bytes = std::move(bytes);
    m_source.clear();
  }
  void SetHex(bool hex) {
    if (hex != m_hex) m_source.clear();
    m_hex = hex;
  }
  // Parsed strings keep their source text until changed.
  void SetSourceText(std::string text) { m_source = std::move(text); }
  // Decrypted bytes of a string read from an encrypted file; the source text, encrypted as the
  // file holds it, stays for writing back.
  void SetPlainBytes(std::string bytes) { m_bytes = std::move(bytes); }

 private:
  std::string m_bytes;
  bool m_hex;
  std::string m_source;  // exact source text of a parsed string, empty once changed
  friend class TPDFParser;
};

class TPDFName : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Name;
  explicit TPDFName(std::string name = {})
      : m_name(reinterpret_cast<uintptr_t>(new std::string(std::move(name)))) {}
  ~TPDFName() override;
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;  // "/" + name with #xx escapes
  std::unique_ptr<TPDFObject> Clone() const override;
  // Decoded, without the slash.
  const std::string& Name() const {
    return *reinterpret_cast<const std::string*>(m_name & ~uintptr_t(1));
  }

 private:
  // Names read from a file share their text through the file (a few dozen distinct names
  // stand for hundreds of thousands): such a name's address has its lowest bit set.
  struct Shared {};
  TPDFName(Shared, const std::string* text) : m_name(reinterpret_cast<uintptr_t>(text) | 1) {}
  uintptr_t m_name;  // its own string, or a shared one
  friend class TPDFParser;
};

class TPDFComment : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Comment;
  explicit TPDFComment(std::string text) : m_text(std::move(text)) {}
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override { out += m_text; }
  std::unique_ptr<TPDFObject> Clone() const override;
  const std::string& Text() const { return m_text; }  // "%" ... including end-of-line bytes

 private:
  std::string m_text;
};

class TPDFRef : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Ref;
  TPDFRef(int number, int generation) : m_number(number), m_generation(generation) {}
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;  // "n g R"
  std::unique_ptr<TPDFObject> Clone() const override;
  int Number() const { return m_number; }
  int Generation() const { return m_generation; }
  TPDFObjectId Id() const { return {m_number, m_generation}; }
  // The indirect object, loaded on first use; nullptr when it resolves to nothing.
  TPDFIndirect* Resolve() const;

 private:
  int m_number;
  int m_generation;
  friend class TPDFParser;
};

// A dictionary read from a file keeps its source text and builds only the values asked for by
// key; anything that needs all its members (counting, iterating, changing, writing a changed
// one) builds the rest first. Most objects of a large file are only looked into, so they stay a
// few bytes of text instead of a tree of small objects.
struct TPDFLazyMembers;

// Base of arrays and dictionaries.
class TPDFCpxObj : public TPDFObject {
 public:
  TPDFCpxObj();
  ~TPDFCpxObj() override;
  // Whitespace kept after the opening "[" or "<<".
  const std::string& OpenTrail() const {
    if (m_lazy) Expand();
    return m_openTrail.Get();
  }
  void SetOpenTrail(std::string ws) { m_openTrail.Set(std::move(ws)); }
  // Whether the members are still only source text.
  bool IsLazy() const { return m_lazy != nullptr; }

 protected:
  // Builds every member from the source text; a value already built keeps its identity.
  void Expand() const;

  TPDFSpace m_openTrail;
  std::unique_ptr<TPDFLazyMembers> m_lazy;
  friend class TPDFParser;
};

class TPDFArray : public TPDFCpxObj {
 public:
  static constexpr ObjKind kKind = ObjKind::Array;
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;
  std::unique_ptr<TPDFObject> Clone() const override;

  size_t Count() const { return m_items.size(); }
  TPDFObject* At(size_t i) const { return m_items[i].get(); }
  // The item with references followed to their objects (nullptr when nothing).
  TPDFObject* ResolvedAt(size_t i) const;
  TPDFObject* Add(std::unique_ptr<TPDFObject> item);  // gives it a single-space trail if none
  void Insert(size_t i, std::unique_ptr<TPDFObject> item);
  void Remove(size_t i);
  void Clear();

  void AddNumber(double v);
  void AddName(const std::string& name);
  void AddString(const std::string& bytes, bool hex = false);
  void AddRef(const TPDFIndirect* target);

 private:
  std::vector<std::unique_ptr<TPDFObject>> m_items;
  friend class TPDFParser;
};

class TPDFDictionary : public TPDFCpxObj {
 public:
  static constexpr ObjKind kKind = ObjKind::Dictionary;
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;
  std::unique_ptr<TPDFObject> Clone() const override;

  size_t Count() const { return Items().size(); }
  const std::string& KeyAt(size_t i) const { return Items()[i].first->Name(); }
  TPDFObject* ValueAt(size_t i) const { return Items()[i].second.get(); }
  TPDFName* KeyObjectAt(size_t i) const { return Items()[i].first.get(); }

  // Direct value or nullptr.
  TPDFObject* Find(std::string_view key) const;
  // Value with references followed (nullptr for missing, null or dangling).
  TPDFObject* Lookup(std::string_view key) const;
  template <class T>
  T* LookupAs(std::string_view key) const {
    TPDFObject* o = Lookup(key);
    return o ? o->As<T>() : nullptr;
  }
  bool Has(std::string_view key) const { return Find(key) != nullptr; }

  // Replaces an existing value in place (keeping key order) or appends the key.
  TPDFObject* Set(std::string_view key, std::unique_ptr<TPDFObject> value);
  bool Remove(std::string_view key);

  // Typed getters with defaults; the *Required forms throw EElPDFTypeError when missing.
  std::string GetName(std::string_view key, const std::string& def = {}) const;
  double GetNumber(std::string_view key, double def = 0) const;
  int GetInt(std::string_view key, int def = 0) const;
  std::string GetString(std::string_view key, const std::string& def = {}) const;
  platform::DateTime GetDate(std::string_view key) const;  // zero when missing or impossible
  std::string GetNameRequired(std::string_view key) const;
  double GetNumberRequired(std::string_view key) const;
  int GetIntRequired(std::string_view key) const;
  std::string GetStringRequired(std::string_view key) const;

  // Setters (the value gets a single-space trail only where the syntax needs it).
  void SetInt(std::string_view key, long long v);
  void SetNumber(std::string_view key, double v);
  void SetBool(std::string_view key, bool v);
  void SetName(std::string_view key, const std::string& name);
  void SetString(std::string_view key, const std::string& bytes, bool hex = false);
  // Text from upper layers in the system code page: ASCII as is, else UTF-16BE with FE FF.
  void SetText(std::string_view key, const std::string& ansi, bool hex = false);
  void SetDate(std::string_view key, const platform::DateTime& t);
  void SetRect(std::string_view key, int x1, int y1, int x2, int y2);
  void SetRef(std::string_view key, const TPDFIndirect* target);

 protected:
  void CopyItemsTo(TPDFDictionary& to) const;

 private:
  using ItemList = std::vector<std::pair<std::unique_ptr<TPDFName>, std::unique_ptr<TPDFObject>>>;
  const ItemList& Items() const {
    if (m_lazy) Expand();
    return m_items;
  }
  ItemList& Items() {
    if (m_lazy) Expand();
    return m_items;
  }

  ItemList m_items;
  friend class TPDFParser;
  friend class TPDFCpxObj;
};

// A dictionary plus stream data. Parsed streams leave their data in the file until asked.
class TPDFStream : public TPDFDictionary {
 public:
  static constexpr ObjKind kKind = ObjKind::Stream;
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;  // dict, "stream", data, "endstream"
  std::unique_ptr<TPDFObject> Clone() const override;

  // Raw (still encoded) data: from memory when set, else read from the file.
  std::string RawData() const;
  // Data decrypted and with this layer's own filters undone (none or FlateDecode, PNG or TIFF
  // predictors).
  std::string DecodedData() const;
  // Stores raw data and sets /Length; the caller sets /Filter itself when it compressed it.
  void SetData(std::string raw);
  bool HasDataInMemory() const { return m_inMemory; }

  // Where the parser found the data.
  void SetSourceData(int64_t position, int64_t length, std::string keywordTrail) {
    m_dataPos = position;
    m_dataLen = length;
    m_streamTrail = std::move(keywordTrail);
  }
  int64_t DataPosition() const { return m_dataPos; }
  int64_t DataLength() const { return m_inMemory ? int64_t(m_data.size()) : m_dataLen; }
  // The object whose key decrypts the data in the file (none when the file is not encrypted).
  void SetCryptId(TPDFObjectId id) { m_cryptId = id; }
  TPDFObjectId CryptId() const { return m_cryptId; }

 private:
  std::string m_data;
  bool m_inMemory = false;
  int64_t m_dataPos = -1;
  int64_t m_dataLen = 0;
  TPDFObjectId m_cryptId;
  std::string m_dictTrail = "\n";      // bytes between ">>" and "stream"
  std::string m_streamTrail = "\r\n";  // bytes between "stream" and the data
  std::string m_endTrail = "\r\n";     // bytes between the data and "endstream"
  friend class TPDFParser;
};

// "n g obj ... endobj".
class TPDFIndirect : public TPDFObject {
 public:
  static constexpr ObjKind kKind = ObjKind::Indirect;
  TPDFIndirect(int number, int generation, std::unique_ptr<TPDFObject> object);
  ObjKind Kind() const override { return kKind; }
  void Serialize(std::string& out) const override;  // whole "n g obj ... endobj"
  std::unique_ptr<TPDFObject> Clone() const override;

  int Number() const { return m_number; }
  int Generation() const { return m_generation; }
  TPDFObjectId Id() const { return {m_number, m_generation}; }
  TPDFObject* Object() const { return m_object.get(); }
  void SetObject(std::unique_ptr<TPDFObject> object);
  TPDFDictionary* Dict() const;  // the object as a dictionary (streams included) or nullptr
  TPDFStream* Stream() const;

  // Whitespace after the "obj" keyword and after "endobj".
  const std::string& ObjTrail() const { return m_objTrail.Get(); }
  void SetObjTrail(std::string ws) { m_objTrail.Set(std::move(ws)); }
  const std::string& EndTrail() const { return m_endTrail.Get(); }
  void SetEndTrail(std::string ws) { m_endTrail.Set(std::move(ws)); }

  // For objects taken from an object stream: the container's number and the index inside it.
  int Container() const { return m_container; }
  int IndexInContainer() const { return m_index; }
  void SetContainer(int number, int index) {
    m_container = number;
    m_index = index;
  }

 private:
  int m_number;
  int m_generation;
  std::unique_ptr<TPDFObject> m_object;
  TPDFSpace m_objTrail;
  TPDFSpace m_endTrail;
  int m_container = -1;
  int m_index = -1;
};

// Follows a reference (or an indirect wrapper) to the object it stands for; nullptr stays nullptr.
TPDFObject* Deref(TPDFObject* object);
template <class T>
T* DerefAs(TPDFObject* object) {
  TPDFObject* o = Deref(object);
  return o ? o->As<T>() : nullptr;
}
inline TPDFDictionary* DerefDict(TPDFObject* object) {
  TPDFObject* o = Deref(object);
  if (!o) return nullptr;
  if (auto* s = o->As<TPDFStream>()) return s;
  return o->As<TPDFDictionary>();
}

// Numbers as this layer writes them: %g with "." whatever the locale, but never in exponent
// form for the integers and offsets a file needs (1000000 stays 1000000).
std::string FormatNumber(double v);
// Round to nearest, halves upward.
int RoundHalfUp(double v);

// Text strings: ASCII bytes as they are, else UTF-16BE with FE FF from the system code page.
std::string EncodeTextString(const std::string& ansi);
std::string DecodeTextString(const std::string& bytes);  // back to the system code page
// "D:yyyymmddhhmmss"; parsing accepts it with or without "D:"; impossible dates read as zero.
std::string FormatDate(const platform::DateTime& t);
// The same local time followed by its offset from UTC: "Z" or "+hh'mm'".
std::string FormatDateWithZone(const platform::DateTime& t, int utcOffsetMinutes);
platform::DateTime ParseDate(const std::string& text);
// "yyyymmddhhmmss", the date without its "D:" (identifiers built from a time).
std::string FormatTimestamp(const platform::DateTime& t);

// Two hexadecimal digits per byte.
std::string HexLower(std::string_view bytes);
std::string HexUpper(std::string_view bytes);

}  // namespace seal::engine
