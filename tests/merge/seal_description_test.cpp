/*
 * Checks the seal description layer on its own. ParseDescription turns XML text into SealElement
 * values, whose typed accessors check and convert an attribute only when it is read, so an element
 * with bad numbers still parses and fails later. BuildRecord writes one element plus the opened
 * file size as tab-indented root/VQTSign text with CR LF line ends, and ParseRecord with
 * RecordSignSize reads such text back. ParseLibrary and BuildLibraryRecord cover a library whose
 * root holds a shared picture and named entries. The failures shown here are DescriptionError,
 * mostly checked down to their exact message.
 */
#include "merge/seal_description.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "expect.h"

namespace seal::merge {
namespace {

// The three children BuildRecord insists on; Element uses them unless a test passes its own.
const char* const kChildren = "<SealImage>424D</SealImage><Signdat>AB</Signdat><Cert>CD</Cert>";

// One seal element with the given attributes and the three required children.
SealElement Element(const std::string& attributes, const std::string& children = kChildren) {
  // Wraps attributes and children into a one-seal description; at(0) throws std::out_of_range if
  // nothing was parsed, so a bad fixture ends the test instead of reading past the vector.
  Description d =
      ParseDescription("<seals><seal " + attributes + ">" + children + "</seal></seals>");
  EXPECT_EQ(d.elements.size(), 1u);
  return d.elements.at(0);
}

// Attribute names in document order, which the order checks below depend on.
std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (pugi::xml_attribute a : node.attributes()) names.push_back(a.name());
  return names;
}

// Every child node in document order; a text node would appear as an empty name and break the
// comparisons.
std::vector<std::string> ChildNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (pugi::xml_node c : node.children()) names.push_back(c.name());
  return names;
}

// An element with only placement attributes: x, y, w, h and pn in record order, then OpType 1,
// SignSize from the opened size 4321 since none was given, empty PageRange and TSA, and
// VqtSignType 2, with tab indents and CR LF after every line.
TEST(SealRecord, DefaultsGiveTheseExactBytes) {
  SealElement e = Element(R"(pn="1" x="100" y="200" w="80" h="80")");
  EXPECT_EQ(BuildRecord(e, 4321),
            "<root>\r\n"
            "\t<VQTSign x=\"100\" y=\"200\" w=\"80\" h=\"80\" pn=\"1\" OpType=\"1\" "
            "SignSize=\"4321\" PageRange=\"\" TSA=\"\" VqtSignType=\"2\">\r\n"
            "\t\t<SealImage>424D</SealImage>\r\n"
            "\t\t<Signdat>AB</Signdat>\r\n"
            "\t\t<Cert>CD</Cert>\r\n"
            "\t</VQTSign>\r\n"
            "</root>\r\n");
}

// Attribute order comes from the record, not the input; names outside the record's list, including
// lowercase opType, disappear, and the given SignSize 77 wins over the opened size 1000.
TEST(SealRecord, AttributesFollowRecordOrderAndUnknownOnesAreDropped) {
  // Input order reversed, plus names the record does not know (postype only belongs to
  // library records).
  SealElement e = Element(
      R"(VqtSignType="1" TSA="tsa" PageRange="1,2" SignSize="77" filename="f" PDFVer="1.4" )"
      R"(SignSoftCode="sc" sealID="id" IP="ip" sealCode="code" signstyle="st" ProofNumber="pr" )"
      R"(protectScope="ps" OpType="+09" time="2024-01-02 03:04:05" protectType="pt" pn="2" )"
      R"(h="5" w="6" y="7.5" x="8" sealMultPageOddEven="1" sealMultPage="3" sealType="t" )"
      R"(sealUser="u" sealName="n" sealCertID="c" unknown="z" postype="4" opType="3")");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(BuildRecord(e, 1000).c_str()));
  pugi::xml_node sign = doc.child("root").child("VQTSign");
  EXPECT_EQ(AttributeNames(sign), (std::vector<std::string>{"sealCertID",
                                                            "sealName",
                                                            "sealUser",
                                                            "sealType",
                                                            "sealMultPage",
                                                            "sealMultPageOddEven",
                                                            "x",
                                                            "y",
                                                            "w",
                                                            "h",
                                                            "pn",
                                                            "protectType",
                                                            "time",
                                                            "OpType",
                                                            "protectScope",
                                                            "ProofNumber",
                                                            "signstyle",
                                                            "sealCode",
                                                            "IP",
                                                            "sealID",
                                                            "SignSoftCode",
                                                            "PDFVer",
                                                            "filename",
                                                            "SignSize",
                                                            "PageRange",
                                                            "TSA",
                                                            "VqtSignType"}));
  EXPECT_EQ(ChildNames(sign), (std::vector<std::string>{"SealImage", "Signdat", "Cert"}));
  // Texts are copied; the three integers are rewritten in decimal.
  EXPECT_STREQ(sign.attribute("y").value(), "7.5");
  EXPECT_STREQ(sign.attribute("OpType").value(), "9");
  EXPECT_STREQ(sign.attribute("SignSize").value(), "77");
  EXPECT_STREQ(sign.attribute("PageRange").value(), "1,2");
  EXPECT_EQ(ChildNames(doc), (std::vector<std::string>{"root"}));
  EXPECT_EQ(ChildNames(doc.child("root")), (std::vector<std::string>{"VQTSign"}));
}

// A SignSize of 0 counts as absent: the opened size 555 is written instead.
TEST(SealRecord, ZeroSignSizeTakesTheOpenedSize) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(BuildRecord(Element(R"(pn="1" SignSize="0")"), 555).c_str()));
  EXPECT_STREQ(doc.child("root").child("VQTSign").attribute("SignSize").value(), "555");
}

// Each missing child has its own message, and the check runs in BuildRecord, since Element parses
// these descriptions without complaint.
TEST(SealRecord, EveryRequiredChildIsChecked) {
  const std::string image = "<SealImage>424D</SealImage>";
  const std::string signdat = "<Signdat>AB</Signdat>";
  const std::string cert = "<Cert>CD</Cert>";
  EXPECT_THROW_MSG(BuildRecord(Element(R"(pn="1")", signdat + cert), 1), DescriptionError,
                   "Seal element has no \"SealImage\" element");
  EXPECT_THROW_MSG(BuildRecord(Element(R"(pn="1")", image + cert), 1), DescriptionError,
                   "Seal element has no \"Signdat\" element");
  EXPECT_THROW_MSG(BuildRecord(Element(R"(pn="1")", image + signdat), 1), DescriptionError,
                   "Seal element has no \"Cert\" element");
  // Present but empty is fine and stays an empty element.
  std::string record =
      BuildRecord(Element(R"(pn="1")", "<SealImage/><Signdat></Signdat><Cert/>"), 1);
  // Empty children are written self-closing, with a space before the slash.
  EXPECT_NE(record.find("\t\t<SealImage />\r\n\t\t<Signdat />\r\n\t\t<Cert />\r\n"),
            std::string::npos)
      << record;
}

// Attributes are checked while the record is built, so a SignSize of "12k" fails here too, as not
// an integer.
TEST(SealRecord, MalformedNumberFailsEvenWhenThePlacementWouldNotReadIt) {
  // A straddle seal ignores w, yet a bad w is still a bad description.
  EXPECT_THROW_MSG(BuildRecord(Element(R"(pn="1" OpType="3" w="")"), 1), DescriptionError,
                   "Attribute \"w\" is empty");
  EXPECT_THROW_MSG(BuildRecord(Element(R"(pn="1" SignSize="12k")"), 1), DescriptionError,
                   "Attribute \"SignSize\" is not an integer");
}

// Reads one typed attribute by its name.
double Read(const SealElement& e, const std::string& name) {
  // Maps an attribute name to its typed accessor so one table covers every number; each result
  // widens to double, and an absent SignSize reads as -1 through value_or, the marker the table
  // uses for absent.
  if (name == "OpType") return e.OpType();
  if (name == "VqtSignType") return e.VqtSignType();
  if (name == "pn") return e.Pn();
  if (name == "x") return e.X();
  if (name == "y") return e.Y();
  if (name == "w") return e.W();
  if (name == "h") return e.H();
  if (name == "sealMultPage") return e.SealMultPage();
  if (name == "sealMultPageOddEven") return e.SealMultPageOddEven();
  if (name == "SignSize") return static_cast<double>(e.SignSize().value_or(-1));
  // A name with no accessor throws std::logic_error, a different type from DescriptionError, so a
  // misspelt name in the table is not taken for an expected error.
  throw std::logic_error("no accessor for " + name);
}

// expected is not read when error is set; those rows give 0.
struct NumberCase {
  std::string name;
  const char* value;  // nullptr: attribute absent
  double expected;
  const char* error;  // nullptr: no error expected
};

class SealNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(SealNumbers, ReadOrFail) {
  const NumberCase& c = GetParam();
  // A null value builds "<seal >" with no attribute at all, so the accessor sees it missing rather
  // than empty.
  SealElement e = Element(c.value ? c.name + "=\"" + c.value + "\"" : std::string());
  if (c.error) {
    EXPECT_THROW_MSG(Read(e, c.name), DescriptionError, c.error);
  } else {
    EXPECT_EQ(Read(e, c.name), c.expected);
  }
}

// Integers take a sign and surrounding blanks but not inner blanks, fractions or hex; w reaches
// 2147483647 and one more is out of range; decimals take ".5" and exponents but not commas, inf or
// a lone dot; 1e999 overflows a double, while SignSize 4294967296, that is 2^32, still fits its
// 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Table, SealNumbers,
    testing::Values(
        // Defaults only for absent attributes.
        NumberCase{"OpType", nullptr, 1, nullptr},
        NumberCase{"OpType", "", 0, "Attribute \"OpType\" is empty"},
        NumberCase{"OpType", "abc", 0, "Attribute \"OpType\" is not an integer"},
        NumberCase{"OpType", "-3", -3, nullptr}, NumberCase{"VqtSignType", nullptr, 2, nullptr},
        NumberCase{"VqtSignType", "1", 1, nullptr},
        NumberCase{"VqtSignType", " 1\t", 1, nullptr},  // blanks around, as for every integer
        NumberCase{"VqtSignType", "1 2", 0, "Attribute \"VqtSignType\" is not an integer"},
        NumberCase{"VqtSignType", "0x1", 0, "Attribute \"VqtSignType\" is not an integer"},
        // No default: absent fails.
        NumberCase{"pn", nullptr, 0, "Attribute \"pn\" is missing"},
        NumberCase{"pn", "+2", 2, nullptr},
        NumberCase{"pn", "1.5", 0, "Attribute \"pn\" is not an integer"},
        NumberCase{"pn", "-", 0, "Attribute \"pn\" is not an integer"},
        NumberCase{"w", "2147483647", 2147483647, nullptr},
        NumberCase{"w", "2147483648", 0, "Attribute \"w\" is out of range"},
        NumberCase{"h", "", 0, "Attribute \"h\" is empty"},
        NumberCase{"sealMultPage", nullptr, 0, "Attribute \"sealMultPage\" is missing"},
        NumberCase{"sealMultPageOddEven", "2", 2, nullptr},
        // Decimals: "." only, exponent allowed, nothing that is not a finite number.
        NumberCase{"x", "12.5", 12.5, nullptr}, NumberCase{"x", ".5", 0.5, nullptr},
        NumberCase{"x", "1,5", 0, "Attribute \"x\" is not a number"},
        NumberCase{"x", "", 0, "Attribute \"x\" is empty"},
        NumberCase{"x", "inf", 0, "Attribute \"x\" is not a number"},
        NumberCase{"x", ".", 0, "Attribute \"x\" is not a number"},
        NumberCase{"x", " 2.5 ", 2.5, nullptr},
        NumberCase{"x", "  ", 0, "Attribute \"x\" is not a number"},
        NumberCase{"y", "-3e2", -300, nullptr},
        NumberCase{"y", "1e999", 0, "Attribute \"y\" is out of range"},
        NumberCase{"y", nullptr, 0, "Attribute \"y\" is missing"},
        // SignSize is 64-bit and optional, but never negative.
        NumberCase{"SignSize", nullptr, -1, nullptr},
        NumberCase{"SignSize", "4294967296", 4294967296.0, nullptr},
        NumberCase{"SignSize", "-1", 0, "Attribute \"SignSize\" is negative"},
        NumberCase{"SignSize", "", 0, "Attribute \"SignSize\" is empty"}));

// Empty text, blanks, a declaration alone or a comment alone give no root; any single element is a
// root, its element children of any name are seals, text and comments between them are skipped,
// and CDATA content is read as text. Broken XML throws.
TEST(SealDescription, RootAndElements) {
  for (const char* noRoot : {"", "  \r\n", "<?xml version=\"1.0\"?>", "<!-- nothing -->"}) {
    Description d = ParseDescription(noRoot);
    EXPECT_FALSE(d.hasRoot) << noRoot;
    EXPECT_TRUE(d.elements.empty());
  }
  Description empty = ParseDescription("<anything/>");
  EXPECT_TRUE(empty.hasRoot);
  EXPECT_TRUE(empty.elements.empty());

  // Any element name; text and comments between elements are not seals.
  Description d = ParseDescription(
      "<r>text<a pn=\"1\"/><!-- c --><b pn=\"2\"><Cert><![CDATA[x<y]]></Cert></b></r>");
  ASSERT_EQ(d.elements.size(), 2u);
  EXPECT_EQ(d.elements[0].Pn(), 1);
  EXPECT_EQ(d.elements[1].Pn(), 2);
  EXPECT_EQ(d.elements[1].Cert(), "x<y");
  EXPECT_EQ(d.elements[0].Cert(), std::nullopt);

  EXPECT_THROW(ParseDescription("<r><a></r>"), DescriptionError);
  EXPECT_THROW(ParseDescription("<r/"), DescriptionError);
  EXPECT_THROW_MSG(ParseDescription("not xml"), DescriptionError,
                   "Invalid XML: text outside an element");
  EXPECT_THROW(ParseDescription("<![CDATA[x]]>"), DescriptionError);
}

// Entities are decoded on reading, &amp; to & and &#9; to a tab, and the CR LF in the certificate
// comes back as LF only.
TEST(SealRecord, RoundTripKeepsWhatPlacementReads) {
  SealElement in =
      Element(R"(sealUser="A &amp; B" sealID="S-1" time="2024/05/06 07:08:09" pn="3" x="10.25" )"
              R"(y="20" w="30" h="40" OpType="9" PageRange="1,3" VqtSignType="1" )"
              R"(sealMultPage="2" sealMultPageOddEven="1")",
              "<SealImage>424D00FF</SealImage><Signdat>&#9; </Signdat>"
              "<Cert>-----BEGIN-----\r\nAAAA\nBBBB\r\n-----END-----</Cert>");
  std::string text = BuildRecord(in, 2048);
  // Every line ends in CR LF, also the ones inside the certificate text.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
    if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << i;
    }
  }

  Record record = ParseRecord(text);
  ASSERT_TRUE(record.hasRoot);
  ASSERT_EQ(record.elements.size(), 1u);
  const SealElement& out = record.elements[0];
  EXPECT_EQ(out.SealUser(), "A & B");
  EXPECT_EQ(out.SealID(), "S-1");
  EXPECT_EQ(out.Time(), "2024/05/06 07:08:09");
  EXPECT_EQ(out.Pn(), 3);
  EXPECT_EQ(out.X(), 10.25);
  EXPECT_EQ(out.Y(), 20);
  EXPECT_EQ(out.W(), 30);
  EXPECT_EQ(out.H(), 40);
  EXPECT_EQ(out.OpType(), 9);
  EXPECT_EQ(out.VqtSignType(), 1);
  EXPECT_EQ(out.PageRange(), "1,3");
  EXPECT_EQ(out.SealMultPage(), 2);
  EXPECT_EQ(out.SealMultPageOddEven(), 1);
  // SignSize 2048 is read back, which is why rebuilding below with an opened size of 1 still
  // writes 2048.
  EXPECT_EQ(out.SignSize(), 2048);
  EXPECT_EQ(out.SealImage(), "424D00FF");
  EXPECT_EQ(out.Signdat(), "\t ");  // blanks alone are a text too
  EXPECT_EQ(out.Cert(), "-----BEGIN-----\nAAAA\nBBBB\n-----END-----");
  EXPECT_EQ(RecordSignSize(record), 2048);
  // Building again from what was read gives the same bytes.
  EXPECT_EQ(BuildRecord(out, 1), text);
}

// The last child with a SignSize wins, 30 over 10; without any the result is nullopt, and a bad
// value on an earlier child still throws, so every child's SignSize is checked.
TEST(SealRecord, SignSizeOfTheLastChildThatHasOne) {
  EXPECT_EQ(
      RecordSignSize(ParseRecord("<root><a SignSize=\"10\"/><b/><c SignSize=\"30\"/><d/></root>")),
      30);
  EXPECT_EQ(RecordSignSize(ParseRecord("<root><a/></root>")), std::nullopt);
  EXPECT_THROW_MSG(
      RecordSignSize(ParseRecord("<root><a SignSize=\"x\"/><c SignSize=\"30\"/></root>")),
      DescriptionError, "Attribute \"SignSize\" is not an integer");
  EXPECT_FALSE(ParseRecord("").hasRoot);
}

// The root's SealImage child holds the shared picture and each entry names itself with a Name
// child; the second entry carries a bad VqtSignType and the third has neither Name nor attributes.
const char* const kLibrary =
    "<lib><SealImage>424D</SealImage>"
    "<e postype=\"5\" SignSize=\"123\"><Name>A</Name><Signdat>SA</Signdat><Cert>CA</Cert></e>"
    "<e sealName=\"n\" pn=\"1\" postype=\"2\" sealMultPageOddEven=\"0\" SignSize=\"123\" "
    "PageRange=\"1,3\" TSA=\"t\" VqtSignType=\"x\" sealMultPage=\"2\">"
    "<Name>B</Name><Signdat>S</Signdat><Cert>C</Cert></e>"
    "<e><Signdat/><Cert/></e>"
    "</lib>";

// Entries are the root's element children, so the SealImage child is entries[0] with no name, and
// names come from Name child text.
TEST(SealLibrary, EntriesAndSharedPicture) {
  Library lib = ParseLibrary(kLibrary);
  ASSERT_TRUE(lib.hasRoot);
  EXPECT_EQ(lib.sealImage, "424D");
  // The root's picture is a child like the entries; having no Name it never matches.
  ASSERT_EQ(lib.entries.size(), 4u);
  EXPECT_EQ(lib.entries[0].name, std::nullopt);
  EXPECT_EQ(lib.entries[1].name, "A");
  EXPECT_EQ(lib.entries[2].name, "B");
  EXPECT_EQ(lib.entries[3].name, std::nullopt);
  EXPECT_EQ(lib.entries[2].element.Attr("postype"), "2");
  EXPECT_FALSE(ParseLibrary("").hasRoot);
}

// Unlike BuildRecord, the library form writes PageRange and TSA as child elements before the
// shared picture, keeps postype, and puts OpType 1 and SignSize after pn.
TEST(SealLibrary, RecordFormTheseExactBytes) {
  Library lib = ParseLibrary(kLibrary);
  // SignSize 123 gives way to the opened size; the bad VqtSignType is never read.
  EXPECT_EQ(BuildLibraryRecord(lib.entries[2], lib.sealImage, 5000),
            "<root>\r\n"
            "\t<VQTSign sealName=\"n\" sealMultPage=\"2\" sealMultPageOddEven=\"0\" "
            "postype=\"2\" pn=\"1\" OpType=\"1\" SignSize=\"5000\">\r\n"
            "\t\t<PageRange>1,3</PageRange>\r\n"
            "\t\t<TSA>t</TSA>\r\n"
            "\t\t<SealImage>424D</SealImage>\r\n"
            "\t\t<Signdat>S</Signdat>\r\n"
            "\t\t<Cert>C</Cert>\r\n"
            "\t</VQTSign>\r\n"
            "</root>\r\n");
  // An entry with no attributes still gets empty PageRange and TSA elements.
  std::string bare = BuildLibraryRecord(lib.entries[3], lib.sealImage, 7);
  EXPECT_NE(bare.find("\t\t<PageRange />\r\n\t\t<TSA />\r\n"), std::string::npos) << bare;
}

// Without a shared picture the library's own message is used; an entry lacking Cert fails with the
// element message even when a picture exists, here the empty SealImage at index 0.
TEST(SealLibrary, RequiredParts) {
  Library lib = ParseLibrary(kLibrary);
  EXPECT_THROW_MSG(BuildLibraryRecord(lib.entries[1], std::nullopt, 1), DescriptionError,
                   "Seal library has no \"SealImage\" element");
  Library noCert = ParseLibrary("<lib><SealImage/><e><Name>A</Name><Signdat/></e></lib>");
  EXPECT_THROW_MSG(BuildLibraryRecord(noCert.entries[1], noCert.sealImage, 1), DescriptionError,
                   "Seal element has no \"Cert\" element");
}

}  // namespace
}  // namespace seal::merge
