#pragma once
// Tokenizer and recursive parser. Every token keeps the whitespace (and comments) that follow
// it, so rebuilding an unchanged object gives back its source bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf_objects.h"

namespace seal::platform {
class File;
}

namespace seal::engine {

class TPDFFile;

// The source text of a dictionary whose members are built on demand, and the values built so
// far by their position among the members.
struct TPDFLazyMembers {
  // Where "<<" ... ">>" stands: in the file, or in the decoded data of object stream
  // `container`. Only the place is kept; the text is read again when a value is asked for.
  int64_t at = 0;
  uint32_t length : 30 = 0;
  // Values of objects read from the file name their indirect object as owner, all the way down;
  // those of object stream members name none below the top (as when built at once).
  uint32_t ownersDeep : 1 = 0;
  // The object was read encrypted: values are decrypted with its key as they are built.
  uint32_t decrypt : 1 = 0;
  int container = 0;

  // Values built so far by their position among the members: most dictionaries are asked for
  // one or two keys, so those two stand here and only more take a list of their own.
  struct Built {
    uint32_t index = 0;
    std::unique_ptr<TPDFObject> value;
  };
  Built first[2];
  std::unique_ptr<std::vector<Built>> more;

  TPDFObject* Find(uint32_t index) const;
  TPDFObject* Add(uint32_t index, std::unique_ptr<TPDFObject> value);
  bool Empty() const { return !first[0].value; }
  template <class F>
  void ForEach(F f) {
    for (Built& b : first)
      if (b.value) f(b);
    if (more)
      for (Built& b : *more) f(b);
  }
};

// Bytes of the file read through a window, or bytes in memory.
class TPDFSource {
 public:
  TPDFSource(const platform::File& file, int64_t size) : m_file(&file), m_size(size) {}
  explicit TPDFSource(std::string data) : m_buf(std::move(data)), m_size(int64_t(m_buf.size())) {}

  int Peek() {
    if (m_pos >= m_bufStart && m_pos - m_bufStart < int64_t(m_buf.size()))
      return uint8_t(m_buf[size_t(m_pos - m_bufStart)]);
    return Fill();
  }
  int Get() {
    int c = Peek();
    if (c >= 0) ++m_pos;
    return c;
  }
  // The buffered bytes from the current position on; empty when the next Peek must refill.
  std::string_view Ahead() const {
    if (m_pos < m_bufStart || m_pos - m_bufStart >= int64_t(m_buf.size())) return {};
    const size_t at = size_t(m_pos - m_bufStart);
    return {m_buf.data() + at, m_buf.size() - at};
  }
  void Skip(size_t n) { m_pos += int64_t(n); }
  int64_t Pos() const { return m_pos; }
  void Seek(int64_t pos) { m_pos = pos; }
  int64_t Size() const { return m_size; }
  bool IsFile() const { return m_file != nullptr; }
  std::string Slice(int64_t from, int64_t to);

 private:
  int Fill();

  const platform::File* m_file = nullptr;
  std::string m_buf;
  int64_t m_bufStart = 0;
  int64_t m_pos = 0;
  int64_t m_size = 0;
  int m_fills = 0;
};

class TPDFParser {
 public:
  static constexpr int kMaxDepth = 256;

  TPDFParser(TPDFFile* file, TPDFSource& source) : m_file(file), m_src(source) {}

  // A direct object with its trail; a stray "]" or ">>" fails with "Bad object".
  std::unique_ptr<TPDFObject> ReadValue(int depth = 0);
  // The value of an object stream member: as ReadValue, but a dictionary keeps its members as
  // source text until they are asked for.
  std::unique_ptr<TPDFObject> ReadMemberValue(int container, int64_t base);

  // The lazy dictionary's parts (see TPDFLazyMembers).
  static TPDFObject* LazyFind(const TPDFDictionary& dict, std::string_view key);
  static bool LazyText(const TPDFDictionary& dict, std::string& out);  // false once values exist
  static void ExpandLazy(TPDFCpxObj& object);
  // Makes a lazy dictionary decrypt its values with the key of its indirect object as they are
  // built; false when the dictionary is not lazy.
  static bool DecryptLazy(TPDFDictionary& dict);
  // "n g obj": false (position unchanged) when the next tokens are not an object header.
  bool ReadIndirectHeader(int& number, int& generation);
  // The rest of an indirect object after its header.
  std::unique_ptr<TPDFIndirect> ReadIndirectBody(int number, int generation);
  // Whitespace and comments at the current position.
  std::string ReadTrail();
  // The next bare word ("xref", "trailer"), or empty; the position moves past it.
  std::string ReadWord();
  TPDFSource& Source() { return m_src; }

 private:
  enum class Tok {
    Eof,
    Number,
    Name,
    String,
    HexString,
    DictOpen,
    DictClose,
    ArrayOpen,
    ArrayClose,
    Word
  };
  // A closing "]" or ">>" met where a value could start, with the whitespace after it.
  struct Closing {
    Tok tok = Tok::Eof;
    std::string trail;
  };
  Tok Next(std::string& text);
  // ReadValue, or nullptr at a closing token (described in closing).
  std::unique_ptr<TPDFObject> ReadItem(int depth, Closing& closing);
  std::unique_ptr<TPDFObject> MakeNumber(const std::string& text);
  static bool IsObjectNumber(const std::string& text, int& value);
  std::unique_ptr<TPDFObject> ParseDict(int depth);
  std::unique_ptr<TPDFObject> ParseArray(int depth);
  std::unique_ptr<TPDFObject> ParseStream(std::unique_ptr<TPDFDictionary> dict);
  // The dictionary just read (from `from` up to the current position, its trail included) as a
  // lazy one; anything else is returned as it is.
  // `container` and `base` say where the source is (see TPDFLazyMembers).
  std::unique_ptr<TPDFObject> MakeLazy(std::unique_ptr<TPDFObject> value, int64_t from,
                                       bool ownersDeep, int container, int64_t base);
  static std::string LazySource(const TPDFDictionary& dict);
  std::string ReadLiteral(std::string& decoded);
  std::string ReadHex(std::string& decoded);
  template <class T>
  T* Own(T* o) {
    o->SetFile(m_file);
    return o;
  }

  TPDFFile* m_file;
  TPDFSource& m_src;
};

}  // namespace seal::engine
