// The server link's texts: the base address cut, the queries and the readers of the replies.
#include "workbench/server_link.h"

#include <gtest/gtest.h>

#include "expect.h"
#include "winsupport/win.h"
#include "workbench/form_board.h"

namespace seal::workbench {
namespace {

TEST(ServerBase, CutsAfterTheFirstPathSegment) {
  struct Case {
    const char* onlineUrl;  // null: no suite key
    const char* base;
  };
  const Case cases[] = {
      {"http://seal.example:8080/zepweb/IsUserValidServlet", "http://seal.example:8080/zepweb/"},
      {"http://seal.example:8080/zepweb/a/b", "http://seal.example:8080/zepweb/"},
      {"HTTP://seal.example/zepweb/", "HTTP://seal.example/zepweb/"},
      // The HTTPS scheme is cut by the same rule after its own prefix.
      {"https://seal.example:8443/zepweb/a/b", "https://seal.example:8443/zepweb/"},
      {"http://seal.example/zepweb", "http://seal.example/"},
      {"http://seal.example", "http://seal.example/"},
      {nullptr, "http://localhost:8080/zepweb/"},
      // Another scheme, or no value, names no server.
      {"ftp://seal.example/zepweb/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A null onlineUrl becomes nullopt, the missing-key case, which falls back to the localhost
    // default. An empty string stays a present but empty value and yields no base.
    const auto value = c.onlineUrl ? std::optional<std::string>(c.onlineUrl) : std::nullopt;
    EXPECT_EQ(ServerBaseUrl(value), c.base) << (c.onlineUrl ? c.onlineUrl : "(no key)");
  }
}

TEST(ServerQueries, AreEncodedAndShapedAsTheServletsRead) {
  // The joining semicolon after the login name stays as it is, while each reserved character of
  // the password (semicolon, ampersand, equals sign, space, plus) is percent-encoded.
  EXPECT_EQ(LoginQuery("alice", "a;b&c= d+"), "IsUserValidServlet?u=alice;a%3Bb%26c%3D%20d%2B");
  EXPECT_EQ(SealListQuery("a&b", 2), "SealInfoServlet?loginname=a%26b&sealType=2");
  EXPECT_EQ(CertificateQuery("S 1", "alice", 1),
            "PFXSealServlet?sealcode=S%201&loginname=alice&filename=&sealtype=1");
  // Type 7 switches to the action form of the query, which carries no seal code.
  EXPECT_EQ(CertificateQuery("Postil", "alice", 7), "PFXSealServlet?action=7&loginname=alice");
  EXPECT_EQ(FormBoardQuery(), "PDFInfoServlet?formId=");
  // Bytes above 0x7F come out as uppercase hex escapes, and the unreserved marks - _ . ~ pass
  // through unchanged.
  EXPECT_EQ(PercentEncode("\xD5\xC5-_.~"), "%D5%C5-_.~");
}

// Only a document element whose trimmed text is exactly 0 counts as acceptance, so 00 is refused.
// Malformed or empty XML throws EServerReplyError carrying the parser's message rather than
// returning false.
TEST(ServerReplies, LoginAcceptsOnlyZeroWithSpacesAround) {
  EXPECT_TRUE(ParseLoginReply("<r> 0 </r>"));
  EXPECT_TRUE(ParseLoginReply("<?xml version=\"1.0\"?><Result>\r\n0\r\n</Result>"));
  EXPECT_FALSE(ParseLoginReply("<r>1</r>"));
  EXPECT_FALSE(ParseLoginReply("<r>00</r>"));
  EXPECT_THROW_MSG(ParseLoginReply("<r>0"), EServerReplyError,
                   "Invalid XML: Start-end tags mismatch");
  EXPECT_THROW_MSG(ParseLoginReply(""), EServerReplyError,
                   "Invalid XML: No document element found");
}

// Entries with an empty or missing Name are dropped and non-Seal elements are ignored, so the four
// Seal elements here yield two. A Name that is not valid Base64 makes the whole list throw.
TEST(ServerReplies, SealListSkipsSealsWithoutNamesAndMessages) {
  // "Seal One" and "Two" in Base64.
  const auto seals = ParseSealList(
      "<Seals><Message>x</Message><Seal Code=\"A\" Name=\"U2VhbCBPbmU=\"/>"
      "<Seal Code=\"B\" Name=\"\"/><Seal Code=\"C\"/><Seal Code=\"D\" Name=\"VHdv\"/></Seals>");
  ASSERT_EQ(seals.size(), 2u);
  EXPECT_EQ(seals[0].Code, "A");
  EXPECT_EQ(seals[0].Name, "Seal One");
  EXPECT_EQ(seals[1].Code, "D");
  EXPECT_EQ(seals[1].Name, "Two");
  EXPECT_THROW_MSG(ParseSealList("<Seals><Seal Code=\"A\" Name=\"%%\"/></Seals>"),
                   EServerReplyError, "Invalid Base64 data");
}

// CertPwd is entity-decoded, and Base64 bodies decode even with CR LF around them. A missing
// SealImg or PFX leaves its field empty-valued, which is not the same as an empty string.
TEST(ServerReplies, CertificateKeepsWhatCame) {
  const TServerCertificate full = ParseCertificateReply(
      "<c CertPwd=\"p&amp;w\"><SealImg>AAEC</SealImg><PFX>\r\nAwQF\r\n</PFX></c>");
  EXPECT_EQ(full.Password, "p&w");
  EXPECT_EQ(full.PackedImage, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(full.Pfx, std::string("\x03\x04\x05", 3));
  const TServerCertificate bare = ParseCertificateReply("<c/>");
  EXPECT_EQ(bare.Password, "");
  EXPECT_FALSE(bare.PackedImage);
  EXPECT_FALSE(bare.Pfx);
}

// The file begins with a UTF-8 byte order mark, and names come back converted to the ANSI code
// page. A non-numeric SealType becomes 0, and ImageText keeps the Base64 text undecoded.
TEST(ServerReplies, SealFileEntriesAndTheirNamesInAnsi) {
  const std::string name = win::Ansi(L"单位公章");
  const auto entries = ParseSealFile(
      "\xEF\xBB\xBF<Keys><SealKey SealCode=\"K1\" SealName=\"" + win::Utf8(L"单位公章") +
      "\" SealType=\"1\"><Image>AA==</Image><PFX>AQ==</PFX></SealKey>"
      "<SealKey SealCode=\"K2\" SealName=\"x\" SealType=\"two\"/></Keys>");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Code, "K1");
  EXPECT_EQ(entries[0].Name, name);
  EXPECT_EQ(entries[0].Type, 1);
  EXPECT_EQ(entries[0].ImageText, "AA==");
  EXPECT_EQ(entries[1].Type, 0);
  EXPECT_THROW(ParseSealFile("not xml at all"), EServerReplyError);
}

TEST(FormBoard, TextFollowsTheFormsLayout) {
  // formId, idNumber, clientName, clientTel, createTime, business, product, name
  const TFormInformation info{"F1", "ID", "Li", "139", "T", "B", "P", "Wang"};
  // The expected layout puts the telephone line before the client's name and the clerk's name on
  // the fourth line, so the text order differs from the field order of TFormInformation.
  EXPECT_EQ(FormBoardText(info),
            win::Ansi(L"工单流水号: F1\r\n\r\n手机号码: 139\r\n客户姓名: Li  证件号码：ID\r\n"
                      L"营业员: Wang  办理时间: T\r\n申请业务: B\r\n\r\n受理品牌: P"));
}

}  // namespace
}  // namespace seal::workbench
