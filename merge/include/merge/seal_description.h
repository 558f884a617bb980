#pragma once
// Seal descriptions (what a caller asks us to add), seal libraries (named descriptions sharing one
// picture) and seal records (what we store with every seal and read back later).
//
// All texts crossing this interface are bytes in the system code page; the XML itself is handled
// in UTF-8 inside.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seal::merge {

// Malformed XML, a missing required element or attribute, or a value that is not a number.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One child element of a description's or record's root, or one library entry.
class SealElement {
 public:
  SealElement() = default;

  // Attribute text, or nothing when the attribute is absent.
  std::optional<std::string> Attr(std::string_view name) const;
  // Text of the first child element of that name ("" when it has no text), or nothing when
  // there is no such child.
  std::optional<std::string> Child(std::string_view name) const;

  std::optional<std::string> SealImage() const { return Child("SealImage"); }
  std::optional<std::string> Signdat() const { return Child("Signdat"); }
  std::optional<std::string> Cert() const { return Child("Cert"); }

  // Typed attributes. A present value that is empty or not a number throws; defaults apply only
  // to absent attributes; the attributes without a default throw when absent.
  int OpType() const;       // default 1
  int VqtSignType() const;  // default 2
  int Pn() const;
  double X() const;  // decimal, "." as separator
  double Y() const;
  int W() const;
  int H() const;
  int SealMultPage() const;
  int SealMultPageOddEven() const;
  std::optional<int64_t> SignSize() const;  // negative values throw

  // Texts; empty when absent.
  std::string PageRange() const;
  std::string SealID() const;
  std::string SealUser() const;
  std::optional<std::string> Time() const;

  // Throws for the first numeric attribute that is present but not a valid number.
  void CheckNumbers() const;

 private:
  friend class SealXml;  // parses and serializes; works on the UTF-8 texts directly
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  const std::string* FindAttr(std::string_view name) const;
  // A library entry's SignSize and VqtSignType are never read, so they are not checked either.
  void CheckNumbers(bool libraryForm) const;

  Pairs m_attributes;  // UTF-8, document order
  Pairs m_children;    // UTF-8, first child element of each name and its text
};

// A seal description or a seal record: the root's child elements in document order.
struct Description {
  bool hasRoot = false;
  std::vector<SealElement> elements;
};
using Record = Description;

struct LibraryEntry {
  std::optional<std::string> name;  // text of the entry's Name child
  SealElement element;
};

struct Library {
  bool hasRoot = false;
  std::optional<std::string> sealImage;  // the root's SealImage child, shared by all entries
  std::vector<LibraryEntry> entries;
};

// Text without any element (empty, blanks, comments only) gives hasRoot false; text that is not
// well-formed XML throws.
Description ParseDescription(const std::string& ansiXml);
Library ParseLibrary(const std::string& ansiXml);
Record ParseRecord(const std::string& ansiRecord);

// The record stored with every piece of the seal that the element describes. openedSize stands
// in for an absent or zero SignSize. Throws when SealImage, Signdat or Cert is missing or a
// numeric attribute is malformed.
std::string BuildRecord(const SealElement& element, int64_t openedSize);

// The record of a library entry: SignSize is always openedSize, PageRange and TSA are child
// elements, the picture is the library's (required).
std::string BuildLibraryRecord(const LibraryEntry& entry,
                               const std::optional<std::string>& librarySealImage,
                               int64_t openedSize);

// SignSize of a parsed record: that of the last root child carrying one; nothing when none does.
std::optional<int64_t> RecordSignSize(const Record& record);

}  // namespace seal::merge
