// Encrypted files the engine cannot or need not decrypt: the reason it gives, and crypt filters
// that leave strings and streams in clear.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/pdf_objects.h"
#include "pdf_test_helpers.h"

namespace seal::test {
namespace {

using engine::TPDFFile;

const std::vector<std::string> kObjects = {
    "<</Type/Catalog/Pages 2 0 R>>",
    "<</Type/Pages/Kids[3 0 R]/Count 1>>",
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
    "<</Length {{len}}>>\nstream\nBT /F1 12 Tf (Clear text) Tj ET\nendstream",
    "<</Title(Clear title)>>",
};

std::string Hex(const std::string& bytes) {
  std::string out(1, '<');
  out.append(engine::HexLower(bytes)).push_back('>');
  return out;
}

TEST(Encryption, FilesThatCannotBeDecryptedSayWhyAndShowNothing) {
  const std::string zeros = Hex(std::string(32, '\0'));
  const std::string keys = "/O" + zeros + "/U" + zeros + "/P -4";
  const struct {
    const char* encrypt;
    const char* problem;
  } cases[] = {
      {"/Filter/PubSec/V 4/R 4", "Unsupported security handler: PubSec"},
      {"/Filter/Standard/V 3/R 3", "Unsupported encryption: V 3, R 3"},
      {"/Filter/Standard/V 2/R 3/U<00>/O<00>", "Invalid encryption dictionary"},
      {"/Filter/Standard/V 2/R 3/Length 20", "Invalid encryption dictionary"},
      {"/Filter/Standard/V 5/R 6/OE<00>/UE<00>", "Invalid encryption dictionary"},
      {"/Filter/Standard/V 4/R 4/StmF/Nope", "Unsupported crypt filter: Nope"},
      {"/Filter/Standard/V 1/R 2", "Invalid password"},
      {"/Filter/Standard/V 4/R 4/CF<</StdCF<</CFM/AESV2>>>>/StmF/StdCF/StrF/StdCF",
       "Invalid password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encrypt);
    // Keys given first win, so a case's own O and U stand before the valid-looking ones.
    const std::string trailer = std::string(" /Encrypt<<") + c.encrypt + keys + ">>/ID[<01><01>]";
    std::vector<std::string> objects = kObjects;
    objects.push_back("<</FT/Sig/T(Sig)/V<</Type/Sig/ByteRange[0 1 2 3]/Contents<00>>>>>");
    objects[0] = "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[6 0 R]>>>>";
    OpenedPdf p(PdfFromObjects(objects, trailer), false);
    engine::TElPDFDocument doc;
    doc.Open(p.file);
    EXPECT_TRUE(doc.IsEncrypted());
    EXPECT_FALSE(doc.FileLayer().CanDecrypt());
    EXPECT_EQ(doc.FileLayer().DecryptionProblem(), c.problem);
    EXPECT_TRUE(doc.LoadedSignatures().empty());
    EXPECT_EQ(doc.PageCount(), 1);
  }
}

// The key of a real AES-128 file (from qpdf) over clear objects: with no StmF and StrF both are
// Identity, so nothing may be decrypted; with an Identity crypt filter on the stream alone only
// the strings are.
TEST(Encryption, IdentityCryptFiltersLeaveDataInClear) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TempDir dir;
  const std::string clear = dir.File("clear.pdf"), encrypted = dir.File("encrypted.pdf");
  WriteFile(clear, PdfFromObjects(kObjects, " /Info 5 0 R"));
  ASSERT_EQ(test::Run({"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--",
                       "--object-streams=disable", clear, encrypted})
                .exitCode,
            0);
  std::string o, u, id;
  int p = 0;
  {
    OpenedPdf e(ReadFile(encrypted));
    ASSERT_TRUE(e.pdf.CanDecrypt());
    const auto* encrypt = engine::DerefDict(e.pdf.Trailer().Find("Encrypt"));
    ASSERT_NE(encrypt, nullptr);
    o = encrypt->GetString("O");
    u = encrypt->GetString("U");
    p = encrypt->GetInt("P");
    id =
        e.pdf.Trailer().LookupAs<engine::TPDFArray>("ID")->At(0)->As<engine::TPDFString>()->Bytes();
    EXPECT_EQ(e.pdf.Trailer().LookupAs<engine::TPDFDictionary>("Info")->GetString("Title"),
              "Clear title");
  }
  const std::string keys = "/O" + Hex(o) + "/U" + Hex(u) + "/P " + std::to_string(p) + ">>/ID[" +
                           Hex(id) + Hex(id) + "]";
  const std::string head =
      " /Info 5 0 R/Encrypt<</Filter/Standard/V 4/R 4/Length 128"
      "/CF<</StdCF<</CFM/AESV2/Length 16>>>>";
  {
    OpenedPdf f(PdfFromObjects(kObjects, head + keys));
    ASSERT_TRUE(f.pdf.CanDecrypt()) << f.pdf.DecryptionProblem();
    EXPECT_EQ(f.pdf.Resolve(5)->Dict()->GetString("Title"), "Clear title");
    EXPECT_EQ(f.pdf.Resolve(4)->Stream()->DecodedData(), "BT /F1 12 Tf (Clear text) Tj ET");
  }
  {
    // Strings through StdCF: the clear title comes out as something else.
    std::vector<std::string> objects = kObjects;
    objects[3] =
        "<</Length {{len}}/Filter[/Crypt]/DecodeParms[<</Name/Identity>>]>>\nstream\n"
        "BT /F1 12 Tf (Clear text) Tj ET\nendstream";
    OpenedPdf f(PdfFromObjects(objects, head + "/StmF/StdCF/StrF/StdCF" + keys));
    ASSERT_TRUE(f.pdf.CanDecrypt()) << f.pdf.DecryptionProblem();
    EXPECT_NE(f.pdf.Resolve(5)->Dict()->GetString("Title"), "Clear title");
    EXPECT_EQ(f.pdf.Resolve(4)->Stream()->RawData(), "BT /F1 12 Tf (Clear text) Tj ET");
    EXPECT_EQ(f.pdf.DecryptStreamData(*f.pdf.Resolve(4)->Stream(), {4, 0},
                                      f.pdf.Resolve(4)->Stream()->RawData()),
              "BT /F1 12 Tf (Clear text) Tj ET");
  }
}

// Dictionaries read from an encrypted file build their values only when asked: each value is
// decrypted with its own object's key then, whether the object stands alone or in an object
// stream, and a signature's Contents stays as the file holds it. Writing the dictionary back gives
// the encrypted bytes of the file.
TEST(Encryption, LazilyReadDictionariesDecryptTheValuesAskedFor) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::vector<std::string> objects = kObjects;
  objects[4] = "<</Title(Clear title)/Keywords[(one)<74776f>]/Extra<</Note(nested)>>>>";
  objects.push_back(
      "<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 1 2 3]/Contents<0badc0de>/Name(Signer)>>");
  objects[0] = "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[<</FT/Sig/T(S)/V 6 0 R>>]>>>>";
  TempDir dir;
  const std::string clear = dir.File("clear.pdf");
  WriteFile(clear, PdfFromObjects(objects, " /Info 5 0 R"));
  const std::vector<std::vector<std::string>> ciphers = {
      {"40"}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}};
  for (const auto& cipher : ciphers) {
    for (const char* objectStreams : {"disable", "generate"}) {
      SCOPED_TRACE(cipher[0] + (cipher.size() > 1 ? cipher[1] : "") + " " + objectStreams);
      const std::string encrypted = dir.File("encrypted.pdf");
      std::vector<std::string> args = {"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner"};
      args.insert(args.end(), cipher.begin(), cipher.end());
      args.insert(args.end(),
                  {"--", std::string("--object-streams=") + objectStreams, clear, encrypted});
      ASSERT_EQ(test::Run(args).exitCode, 0);
      OpenedPdf e(ReadFile(encrypted));
      ASSERT_TRUE(e.pdf.CanDecrypt()) << e.pdf.DecryptionProblem();
      engine::TPDFDictionary* info = e.pdf.Trailer().LookupAs<engine::TPDFDictionary>("Info");
      ASSERT_NE(info, nullptr);
      EXPECT_TRUE(info->IsLazy());
      const std::string source = info->ToString();
      EXPECT_EQ(info->GetString("Title"), "Clear title");
      auto* keywords = info->LookupAs<engine::TPDFArray>("Keywords");
      ASSERT_NE(keywords, nullptr);
      ASSERT_EQ(keywords->Count(), 2u);
      EXPECT_EQ(keywords->At(1)->As<engine::TPDFString>()->Bytes(), "two");
      EXPECT_TRUE(info->IsLazy());
      EXPECT_EQ(info->ToString(), source);
      // Expanding keeps the values handed out and decrypts the rest.
      ASSERT_EQ(info->Count(), 3u);
      EXPECT_EQ(info->ValueAt(1), keywords);
      EXPECT_EQ(info->LookupAs<engine::TPDFDictionary>("Extra")->GetString("Note"), "nested");
      EXPECT_EQ(keywords->At(0)->As<engine::TPDFString>()->Bytes(), "one");
      EXPECT_EQ(info->ToString(), source);

      engine::TPDFIndirect* sig = nullptr;
      for (int n = 1; n <= e.pdf.MaxObjectNumber() && !sig; ++n) {
        engine::TPDFIndirect* o = e.pdf.Resolve(n);
        engine::TPDFDictionary* d = o ? o->Dict() : nullptr;
        if (d && d->GetName("Type") == "Sig") sig = o;
      }
      ASSERT_NE(sig, nullptr);
      EXPECT_EQ(sig->Dict()->GetString("Contents"), "\x0b\xad\xc0\xde");
      EXPECT_EQ(sig->Dict()->GetString("Name"), "Signer");
    }
  }
}

}  // namespace
}  // namespace seal::test
