/*
 * Parses ANSI seal XML into SealElement values that keep attributes and child texts as UTF-8, and
 * builds one VQTSign record back from an element. Load converts the input to UTF-8 and parses it
 * with pugixml. FromNode copies each element's attributes and the first child of each name. The
 * accessors either convert values back to ANSI or parse them as numbers, and throw
 * DescriptionError when a value is missing or malformed. Build checks the numbers, requires
 * Signdat and Cert, writes the attributes in a fixed order, and Save gives the text CR LF breaks
 * and ANSI encoding; library entries share the library's one SealImage.
 */
#include "merge/seal_description.h"

#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <unordered_set>

#include "platform/codepage.h"

namespace seal::merge {

namespace {

// Attribute order of a record; postype only appears in records made from a library entry.
constexpr std::string_view kHead[] = {"sealCertID", "sealName",     "sealUser",
                                      "sealType",   "sealMultPage", "sealMultPageOddEven"};
// Written after the head attributes, and after postype in library form. OpType is in the list, but
// Build always writes it from OpType(), so a record without one still gets 1.
constexpr std::string_view kTail[] = {"x",           "y",         "w",
                                      "h",           "pn",        "protectType",
                                      "time",        "OpType",    "protectScope",
                                      "ProofNumber", "signstyle", "sealCode",
                                      "IP",          "sealID",    "SignSoftCode",
                                      "PDFVer",      "filename"};

// The integer attributes CheckNumbers checks when they are present; VqtSignType is skipped in
// library form because Build does not write it there.
constexpr std::string_view kIntegerAttributes[] = {
    "OpType", "VqtSignType", "pn", "w", "h", "sealMultPage", "sealMultPageOddEven"};

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Every attribute error goes through here, so messages read like 'Attribute "pn" is missing'.
[[noreturn]] void Fail(std::string_view name, const char* what) {
  throw DescriptionError("Attribute " + Quoted(name) + " " + what);
}

// Surrounding blanks are allowed, as for every other integer text of the merge exports.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Optional sign and decimal digits; "1.5" or "0x10" is a caller error, not something to guess at.
template <typename T>
T ParseInteger(std::string_view name, const std::string& raw) {
  // The empty check runs before trimming, so "" reports "is empty" while "  " reports "is not an
  // integer".
  if (raw.empty()) Fail(name, "is empty");
  std::string_view text = Trimmed(raw);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // This check turns down anything from_chars would stop early on: " -12 " passes and becomes -12,
  // while "1.5" fails here.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    Fail(name, "is not an integer");
  }
  // from_chars reads a '-' itself but takes no '+'.
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  T value{};
  auto [end, ec] = std::from_chars(first, last, value);
  // A valid run of digits too large for T, such as "99999999999" for int, ends here.
  if (ec == std::errc::result_out_of_range) Fail(name, "is out of range");
  if (ec != std::errc() || end != last) Fail(name, "is not an integer");
  return value;
}

// Decimal text with "." as separator and an optional exponent; no "inf" or "nan".
double ParseDecimal(std::string_view name, const std::string& raw) {
  if (raw.empty()) Fail(name, "is empty");
  std::string_view text = Trimmed(raw);
  if (text.empty()) Fail(name, "is not a number");
  std::string_view s = text;
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  size_t i = 0;
  size_t mantissaDigits = 0;
  auto digitsRun = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  // At least one mantissa digit must appear on either side of the point: "5.", ".5" and "5" pass,
  // while "." and "e3" fail.
  mantissaDigits += digitsRun();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissaDigits += digitsRun();
  }
  bool ok = mantissaDigits > 0;
  if (ok && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    ok = digitsRun() > 0;
  }
  if (!ok || i != s.size()) Fail(name, "is not a number");
  // from_chars takes no leading '+'.
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  // A value beyond the range of double, such as "1e400", is reported as out of range rather than
  // read as infinity.
  if (ec == std::errc::result_out_of_range || !std::isfinite(value)) Fail(name, "is out of range");
  if (ec != std::errc() || end != last) Fail(name, "is not a number");
  return value;
}

// The text of an element: its direct character data, CDATA sections included.
std::string ElementText(pugi::xml_node node) {
  std::string text;
  // Only direct text and CDATA children count, so for <a>x<b>y</b>z</a> the text is "xz".
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

// Serializer output goes through an explicit buffer; pugixml's own string helpers need STL
// support compiled in, which a system build may lack.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    m_text.append(static_cast<const char*>(data), size);
  }
  std::string m_text;
};

// Every line break, whatever it was, becomes CR LF. Inside character data this changes nothing
// a reader sees: XML reads CR LF, CR and LF all as one LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // A CR followed by LF counts as one break, so "a\r\nb" gets one CR LF, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// parse_ws_pcdata_single keeps a text node made only of blanks when it is the element's only
// child; the default options drop it.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Bridge between pugixml and SealElement's UTF-8 storage.
class SealXml {
 public:
  // Returns false when the text holds no element at all.
  static bool Load(pugi::xml_document& doc, const std::string& ansiXml) {
    // The conversion comes first because all parsing is done on UTF-8.
    std::string utf8 = platform::AnsiToUtf8(ansiXml);
    // An element holding only blanks keeps them as its text, so such a text reads back as written.
    pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    // The second parse, as a fragment, serves only to tell blank input apart from loose text.
    if (result.status == pugi::status_no_document_element) {
      // Blanks, a declaration or comments alone are an empty document; stray text is not XML.
      pugi::xml_document fragment;
      fragment.load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_fragment,
                           pugi::encoding_utf8);
      for (pugi::xml_node node : fragment.children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
          throw DescriptionError("Invalid XML: text outside an element");
        }
      }
      return false;
    }
    if (!result) {
      throw DescriptionError(std::string("Invalid XML: ") + result.description() + " at offset " +
                             std::to_string(result.offset));
    }
    return true;
  }

  static SealElement FromNode(pugi::xml_node node) {
    SealElement element;
    // Attributes keep their document order, and FindAttr returns the first one of a name.
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      element.m_attributes.emplace_back(a.name(), a.value());
    }
    std::unordered_set<std::string_view> seen;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      // Only the first child element of each name is kept, so a second <Cert> is ignored. The
      // views in the set point into doc, which outlives this loop.
      if (seen.insert(child.name()).second) {
        element.m_children.emplace_back(child.name(), ElementText(child));
      }
    }
    return element;
  }

  // Returns a pointer into the element's own storage, valid as long as the element is, or nullptr
  // when no child has that name.
  static const std::string* Utf8Child(const SealElement& element, std::string_view name) {
    for (const auto& [key, text] : element.m_children) {
      if (key == name) return &text;
    }
    return nullptr;
  }

  static const std::string& RequiredChild(const SealElement& element, std::string_view name) {
    const std::string* text = Utf8Child(element, name);
    if (!text) throw DescriptionError("Seal element has no " + Quoted(name) + " element");
    return *text;
  }

  static void CopyAttributes(const SealElement& element, pugi::xml_node to,
                             std::initializer_list<std::string_view> names) {
    // Names are written in the order of the list, not the order of the element, and absent
    // attributes are left out rather than written empty.
    for (std::string_view name : names) {
      if (const std::string* value = element.FindAttr(name)) {
        to.append_attribute(std::string(name).c_str()).set_value(value->c_str());
      }
    }
  }

  static void CopyAttributes(const SealElement& element, pugi::xml_node to,
                             const std::string_view* first, const std::string_view* last) {
    for (; first != last; ++first) CopyAttributes(element, to, {*first});
  }

  static void SetAttribute(pugi::xml_node to, const char* name, const std::string& value) {
    to.append_attribute(name).set_value(value.c_str());
  }

  static void AddTextChild(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node child = parent.append_child(name);
    // An empty text stays an empty element rather than an element with an empty text node.
    if (!text.empty()) child.append_child(pugi::node_pcdata).set_value(text.c_str());
  }

  static std::string Save(const pugi::xml_document& doc) {
    StringWriter writer;
    // Tab indentation and no XML declaration; the text then gets CR LF breaks and is turned back
    // into ANSI.
    doc.save(writer, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return platform::Utf8ToAnsi(WithCrLf(writer.m_text));
  }

  static std::string Build(const SealElement& element, const std::string& sealImage,
                           int64_t openedSize, bool libraryForm) {
    // Numbers are checked before any output is built, so a malformed value throws and no partial
    // record is returned.
    element.CheckNumbers(libraryForm);
    // Both texts are required; if either is missing, RequiredChild throws DescriptionError.
    const std::string& signdat = RequiredChild(element, "Signdat");
    const std::string& cert = RequiredChild(element, "Cert");

    pugi::xml_document doc;
    pugi::xml_node sign = doc.append_child("root").append_child("VQTSign");
    CopyAttributes(element, sign, std::begin(kHead), std::end(kHead));
    // postype is copied only in library form, right after the head attributes.
    if (libraryForm) CopyAttributes(element, sign, {"postype"});
    // x, y ... time, then OpType always, then the rest up to filename.
    for (std::string_view name : kTail) {
      if (name == "OpType") {
        SetAttribute(sign, "OpType", std::to_string(element.OpType()));
      } else {
        CopyAttributes(element, sign, {name});
      }
    }
    // Record form keeps its own SignSize when it is nonzero; zero, an absent value or library form
    // use openedSize instead. For example, SignSize="0" with openedSize 5120 writes 5120.
    std::optional<int64_t> signSize = libraryForm ? std::nullopt : element.SignSize();
    SetAttribute(sign, "SignSize",
                 std::to_string(signSize && *signSize != 0 ? *signSize : openedSize));
    const std::string* pageRange = element.FindAttr("PageRange");
    const std::string* tsa = element.FindAttr("TSA");
    // Library form writes PageRange and TSA as child elements and writes no VqtSignType. Record
    // form writes them as attributes, empty when absent, plus VqtSignType, which defaults to 2.
    if (libraryForm) {
      AddTextChild(sign, "PageRange", pageRange ? *pageRange : std::string());
      AddTextChild(sign, "TSA", tsa ? *tsa : std::string());
    } else {
      SetAttribute(sign, "PageRange", pageRange ? *pageRange : std::string());
      SetAttribute(sign, "TSA", tsa ? *tsa : std::string());
      SetAttribute(sign, "VqtSignType", std::to_string(element.VqtSignType()));
    }
    // The three texts come last, in this order; an empty one becomes an empty element.
    AddTextChild(sign, "SealImage", sealImage);
    AddTextChild(sign, "Signdat", signdat);
    AddTextChild(sign, "Cert", cert);
    return Save(doc);
  }
};

// Returns the first attribute of that name, as stored in UTF-8, or nullptr when it is absent.
const std::string* SealElement::FindAttr(std::string_view name) const {
  for (const auto& [key, value] : m_attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::optional<std::string> SealElement::Attr(std::string_view name) const {
  // The stored text is UTF-8 and callers get ANSI. An absent attribute gives nullopt, while an
  // empty one gives an empty string.
  if (const std::string* value = FindAttr(name)) return platform::Utf8ToAnsi(*value);
  return std::nullopt;
}

std::optional<std::string> SealElement::Child(std::string_view name) const {
  if (const std::string* text = SealXml::Utf8Child(*this, name)) {
    return platform::Utf8ToAnsi(*text);
  }
  return std::nullopt;
}

namespace {

// A present value is always parsed, so a malformed one throws even when a fallback exists. Only an
// absent value takes the fallback, or fails with "is missing" when there is none.
int IntegerOr(const std::string* value, std::string_view name, std::optional<int> fallback) {
  if (value) return ParseInteger<int>(name, *value);
  if (!fallback) Fail(name, "is missing");
  return *fallback;
}

}  // namespace

// OpType defaults to 1 and VqtSignType to 2; pn, w, h and the two multi-page values have no
// default.
int SealElement::OpType() const { return IntegerOr(FindAttr("OpType"), "OpType", 1); }
int SealElement::VqtSignType() const {
  return IntegerOr(FindAttr("VqtSignType"), "VqtSignType", 2);
}
int SealElement::Pn() const { return IntegerOr(FindAttr("pn"), "pn", std::nullopt); }
int SealElement::W() const { return IntegerOr(FindAttr("w"), "w", std::nullopt); }
int SealElement::H() const { return IntegerOr(FindAttr("h"), "h", std::nullopt); }
int SealElement::SealMultPage() const {
  return IntegerOr(FindAttr("sealMultPage"), "sealMultPage", std::nullopt);
}
int SealElement::SealMultPageOddEven() const {
  return IntegerOr(FindAttr("sealMultPageOddEven"), "sealMultPageOddEven", std::nullopt);
}

// x and y are required and read as decimals, unlike the integer values w and h.
double SealElement::X() const {
  const std::string* value = FindAttr("x");
  if (!value) Fail("x", "is missing");
  return ParseDecimal("x", *value);
}

double SealElement::Y() const {
  const std::string* value = FindAttr("y");
  if (!value) Fail("y", "is missing");
  return ParseDecimal("y", *value);
}

// An absent SignSize gives nullopt rather than zero. In RecordSignSize an absent value leaves an
// earlier one in place, while 0 replaces it.
std::optional<int64_t> SealElement::SignSize() const {
  const std::string* value = FindAttr("SignSize");
  if (!value) return std::nullopt;
  int64_t size = ParseInteger<int64_t>("SignSize", *value);
  // A negative prefix length would make the digest cover a nonsensical range.
  if (size < 0) Fail("SignSize", "is negative");
  return size;
}

// These three give an empty string when the attribute is absent, whereas Time keeps absence as
// nullopt.
std::string SealElement::PageRange() const { return Attr("PageRange").value_or(std::string()); }
std::string SealElement::SealID() const { return Attr("sealID").value_or(std::string()); }
std::string SealElement::SealUser() const { return Attr("sealUser").value_or(std::string()); }
std::optional<std::string> SealElement::Time() const { return Attr("time"); }

void SealElement::CheckNumbers() const { CheckNumbers(false); }

// Only present values are checked; absent ones pass here. SignSize is skipped in library form
// because Build ignores it there.
void SealElement::CheckNumbers(bool libraryForm) const {
  for (std::string_view name : kIntegerAttributes) {
    if (libraryForm && name == "VqtSignType") continue;
    if (const std::string* value = FindAttr(name)) ParseInteger<int>(name, *value);
  }
  if (const std::string* value = FindAttr("x")) ParseDecimal("x", *value);
  if (const std::string* value = FindAttr("y")) ParseDecimal("y", *value);
  // SignSize() is called only for its check, and its result is discarded.
  if (!libraryForm) SignSize();
}

Description ParseDescription(const std::string& ansiXml) {
  pugi::xml_document doc;
  Description description;
  // hasRoot is false for blank or comment-only input; Load throws on loose text or broken XML.
  description.hasRoot = SealXml::Load(doc, ansiXml);
  if (!description.hasRoot) return description;
  // Every element child of the root becomes one SealElement, in document order.
  for (pugi::xml_node child : doc.document_element().children()) {
    if (child.type() == pugi::node_element) {
      description.elements.push_back(SealXml::FromNode(child));
    }
  }
  return description;
}

// A record is parsed exactly like a description.
Record ParseRecord(const std::string& ansiRecord) { return ParseDescription(ansiRecord); }

Library ParseLibrary(const std::string& ansiXml) {
  pugi::xml_document doc;
  Library library;
  library.hasRoot = SealXml::Load(doc, ansiXml);
  if (!library.hasRoot) return library;
  pugi::xml_node root = doc.document_element();
  // The library's SealImage is stored once, in ANSI, and every entry uses it when a record is
  // built.
  if (pugi::xml_node image = root.child("SealImage")) {
    library.sealImage = platform::Utf8ToAnsi(ElementText(image));
  }
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    LibraryEntry entry;
    entry.element = SealXml::FromNode(child);
    // Name stays nullopt when the entry has no Name child.
    entry.name = entry.element.Child("Name");
    library.entries.push_back(std::move(entry));
  }
  return library;
}

std::string BuildRecord(const SealElement& element, int64_t openedSize) {
  // Record form takes the picture from the element's own SealImage child, which is required here.
  const std::string& image = SealXml::RequiredChild(element, "SealImage");
  return SealXml::Build(element, image, openedSize, false);
}

std::string BuildLibraryRecord(const LibraryEntry& entry,
                               const std::optional<std::string>& librarySealImage,
                               int64_t openedSize) {
  if (!librarySealImage) throw DescriptionError("Seal library has no \"SealImage\" element");
  // The library image was stored as ANSI, so it is turned back into UTF-8, the form Build works
  // on.
  return SealXml::Build(entry.element, platform::AnsiToUtf8(*librarySealImage), openedSize, true);
}

std::optional<int64_t> RecordSignSize(const Record& record) {
  std::optional<int64_t> size;
  for (const SealElement& element : record.elements) {
    // A later element with a SignSize overrides an earlier one, and elements without one change
    // nothing. For example, 100, none and 200 give 200; no SignSize anywhere gives nullopt.
    if (std::optional<int64_t> own = element.SignSize()) size = own;
  }
  return size;
}

}  // namespace seal::merge
