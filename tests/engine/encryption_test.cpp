// Encrypted files the engine cannot or need not decrypt: the reason it gives, and crypt filters
// that leave strings and streams in clear.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/pdf_objects.h"
#include "pdf_test_helpers.h"

namespace seal::test {
namespace {

using engine::TPDFFile;

// Object i of the list is PDF object i: the catalog, the page tree, the page, its content stream
// and an Info dictionary. The page's Contents 4 0 R and the trailer's /Info 5 0 R rely on this
// order.
const std::vector<std::string> kObjects = {
    "<</Type/Catalog/Pages 2 0 R>>",
    "<</Type/Pages/Kids[3 0 R]/Count 1>>",
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
    "<</Length {{len}}>>\nstream\nBT /F1 12 Tf (Clear text) Tj ET\nendstream",
    "<</Title(Clear title)>>",
};

// Turns raw bytes into a PDF hex string literal, e.g. the bytes 0x01 0xAB become <01ab>, so binary
// O, U, Perms and ID values can be pasted into a trailer.
std::string Hex(const std::string& bytes) {
  std::string out(1, '<');
  out.append(engine::HexLower(bytes)).push_back('>');
  return out;
}

// Each case is an Encrypt dictionary the engine refuses. The file must still open, report that it
// is encrypted, give the exact reason, load no signature and still count its one page.
TEST(Encryption, FilesThatCannotBeDecryptedSayWhyAndShowNothing) {
  const std::string zeros = Hex(std::string(32, '\0'));
  // O and U here are 32 bytes each, the length revisions 2 to 4 use.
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
  // Object streams are disabled so each object stands alone in qpdf's file.
  ASSERT_EQ(test::Run({"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--",
                       "--object-streams=disable", clear, encrypted})
                .exitCode,
            0);
  // The file key comes from the password, O, P and the first ID. Copying these from qpdf's file
  // onto new clear objects gives those objects qpdf's key.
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
  // Closes the Encrypt dictionary and repeats the captured ID as both entries of the ID array.
  const std::string keys = "/O" + Hex(o) + "/U" + Hex(u) + "/P " + std::to_string(p) + ">>/ID[" +
                           Hex(id) + Hex(id) + "]";
  // Defines StdCF as AESV2 but names no StmF or StrF, so both default to Identity.
  const std::string head =
      " /Info 5 0 R/Encrypt<</Filter/Standard/V 4/R 4/Length 128"
      "/CF<</StdCF<</CFM/AESV2/Length 16>>>>";
  {
    // With Identity for strings and streams, the clear title and content must come back unchanged
    // though the key is real.
    OpenedPdf f(PdfFromObjects(kObjects, head + keys));
    ASSERT_TRUE(f.pdf.CanDecrypt()) << f.pdf.DecryptionProblem();
    EXPECT_EQ(f.pdf.Resolve(5)->Dict()->GetString("Title"), "Clear title");
    EXPECT_EQ(f.pdf.Resolve(4)->Stream()->DecodedData(), "BT /F1 12 Tf (Clear text) Tj ET");
  }
  {
    // Strings through StdCF: the clear title comes out as something else.
    std::vector<std::string> objects = kObjects;
    // The stream's own Crypt filter names Identity, which overrides the StmF given below.
    objects[3] =
        "<</Length {{len}}/Filter[/Crypt]/DecodeParms[<</Name/Identity>>]>>\nstream\n"
        "BT /F1 12 Tf (Clear text) Tj ET\nendstream";
    OpenedPdf f(PdfFromObjects(objects, head + "/StmF/StdCF/StrF/StdCF" + keys));
    ASSERT_TRUE(f.pdf.CanDecrypt()) << f.pdf.DecryptionProblem();
    // StrF is StdCF, so the clear title is run through AES decryption and cannot come out as
    // written.
    EXPECT_NE(f.pdf.Resolve(5)->Dict()->GetString("Title"), "Clear title");
    EXPECT_EQ(f.pdf.Resolve(4)->Stream()->RawData(), "BT /F1 12 Tf (Clear text) Tj ET");
    // Decrypting as object 4 0 still returns the stored bytes, because the stream's Identity
    // filter takes precedence over StmF.
    EXPECT_EQ(f.pdf.DecryptStreamData(*f.pdf.Resolve(4)->Stream(), {4, 0},
                                      f.pdf.Resolve(4)->Stream()->RawData()),
              "BT /F1 12 Tf (Clear text) Tj ET");
  }
}

// Revision 6 keeps the permissions encrypted in Perms as well: a P changed after encryption, or
// a Perms that does not decrypt to them, is refused with the reason.
TEST(Encryption, PermsOfRevision6MustMatchP) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TempDir dir;
  const std::string clear = dir.File("clear.pdf"), encrypted = dir.File("encrypted.pdf");
  WriteFile(clear, PdfFromObjects(kObjects));
  ASSERT_EQ(test::Run({"qpdf", "--encrypt", "", "owner", "256", "--", "--object-streams=disable",
                       clear, encrypted})
                .exitCode,
            0);
  std::string keys, perms, id;
  int p = 0;
  {
    OpenedPdf e(ReadFile(encrypted));
    ASSERT_TRUE(e.pdf.CanDecrypt()) << e.pdf.DecryptionProblem();
    const auto* encrypt = engine::DerefDict(e.pdf.Trailer().Find("Encrypt"));
    ASSERT_EQ(encrypt->GetInt("R"), 6);
    // Revision 6 needs all four of O, U, OE and UE, copied as hex strings.
    for (const char* key : {"O", "U", "OE", "UE"})
      keys += std::string("/") + key + Hex(encrypt->GetString(key));
    perms = encrypt->GetString("Perms");
    p = encrypt->GetInt("P");
    id =
        e.pdf.Trailer().LookupAs<engine::TPDFArray>("ID")->At(0)->As<engine::TPDFString>()->Bytes();
  }
  // The first row is qpdf's own values and must pass with an empty problem. The others change P by
  // one bit after encryption, replace Perms with 16 arbitrary bytes, or leave Perms empty.
  const struct {
    int p;
    std::string perms;
    const char* problem;
  } cases[] = {
      {p, perms, ""},
      {p ^ 4, perms, "Invalid permissions: Perms does not match P"},
      {p, std::string(16, 'x'), "Invalid permissions: Perms does not match P"},
      {p, "", "Invalid permissions: Perms does not match P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    OpenedPdf f(PdfFromObjects(kObjects, " /Encrypt<</Filter/Standard/V 5/R 6/Length 256" + keys +
                                             "/Perms" + Hex(c.perms) + "/P " + std::to_string(c.p) +
                                             ">>/ID[" + Hex(id) + Hex(id) + "]"));
    EXPECT_EQ(f.pdf.DecryptionProblem(), c.problem);
    // !*c.problem is true only when the expected problem is empty, so decryption is allowed
    // exactly in the passing row.
    EXPECT_EQ(f.pdf.CanDecrypt(), !*c.problem);
  }
}

// A Crypt filter leads a stream's chain: it names the crypt filter of /CF that decrypts the data
// (Identity: none), and the rest of the chain is undone as usual. The data is qpdf's, encrypted
// with the file's crypt filter for the object's number; the file's own StmF leaves streams clear.
TEST(Encryption, CryptFilterInAStreamsChainNamesItsCryptFilter) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TempDir dir;
  const std::string clear = dir.File("clear.pdf"), encrypted = dir.File("encrypted.pdf");
  WriteFile(clear, PdfFromObjects(kObjects));
  ASSERT_EQ(test::Run({"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--",
                       "--object-streams=disable", "--compress-streams=y", clear, encrypted})
                .exitCode,
            0);
  std::string keys, data, filter;
  int number = 0;
  {
    OpenedPdf e(ReadFile(encrypted));
    ASSERT_TRUE(e.pdf.CanDecrypt());
    const auto* encrypt = engine::DerefDict(e.pdf.Trailer().Find("Encrypt"));
    const std::string id =
        e.pdf.Trailer().LookupAs<engine::TPDFArray>("ID")->At(0)->As<engine::TPDFString>()->Bytes();
    keys = "/O" + Hex(encrypt->GetString("O")) + "/U" + Hex(encrypt->GetString("U")) + "/P " +
           std::to_string(encrypt->GetInt("P")) + ">>/ID[" + Hex(id) + Hex(id) + "]";
    // Follows Root, Pages, Kids[0], Contents to find the content stream's object number, because
    // qpdf's numbering may differ from kObjects.
    auto* page =
        e.pdf.Root()->LookupAs<engine::TPDFDictionary>("Pages")->LookupAs<engine::TPDFArray>(
            "Kids");
    auto* contents = engine::DerefDict(page->At(0))->Find("Contents")->As<engine::TPDFRef>();
    ASSERT_NE(contents, nullptr);
    number = contents->Number();
    engine::TPDFStream* stream = contents->Resolve()->Stream();
    // RawData is the stream as stored, still encrypted by qpdf with the key for that object
    // number.
    data = stream->RawData();
    filter = stream->GetName("Filter") == "FlateDecode" ? "/FlateDecode" : "";
  }
  // The StdCF row has qpdf's encrypted data and Identity as the file's StmF, so only the stream's
  // own filter can decrypt it. The Identity row has clear text while the file's StmF is StdCF.
  // Nope names no entry of /CF.
  const struct {
    const char* name;
    const char* stmF;
    bool encryptedData;
    const char* problem;  // empty: the clear text comes out
  } cases[] = {
      {"StdCF", "", true, ""},
      {"Identity", "/StmF/StdCF", false, ""},
      {"Nope", "", true, "Unsupported crypt filter: Nope"},
  };
  const std::string text = "BT /F1 12 Tf (Clear text) Tj ET";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = c.encryptedData ? data : text;
    std::string chain = c.encryptedData ? filter : "";
    std::vector<std::string> objects = kObjects;
    // Pads with null objects so the stream can sit at qpdf's object number. For example, number 7
    // gives seven entries, with 6 null and 7 the stream.
    objects.resize(size_t(std::max(number, 5)), "null");
    // Filter and DecodeParms are parallel arrays. When FlateDecode follows Crypt, it gets a null
    // parameter entry.
    objects[size_t(number) - 1] = "<</Length " + std::to_string(raw.size()) + "/Filter[/Crypt" +
                                  chain + "]/DecodeParms[<</Type/CryptFilterDecodeParms/Name/" +
                                  c.name + ">>" + (chain.empty() ? "" : " null") + "]>>\nstream\n" +
                                  raw + "\nendstream";
    // Repoints the page at the stream's new number.
    objects[2] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents " +
                 std::to_string(number) + " 0 R>>";
    OpenedPdf f(PdfFromObjects(objects, std::string(" /Encrypt<</Filter/Standard/V 4/R 4/Length "
                                                    "128/CF<</StdCF<</CFM/AESV2/Length 16>>>>") +
                                            c.stmF + keys));
    // An unknown crypt filter in one stream does not stop the file from decrypting; only decoding
    // that stream fails.
    ASSERT_TRUE(f.pdf.CanDecrypt()) << f.pdf.DecryptionProblem();
    engine::TPDFStream* s = f.pdf.Resolve(number)->Stream();
    ASSERT_NE(s, nullptr);
    if (*c.problem)
      EXPECT_THROW_MSG(s->DecodedData(), engine::EElPDFError, c.problem);
    else
      EXPECT_EQ(s->DecodedData(), text);
  }
}

// Dictionaries read from an encrypted file build their values only when asked: each value is
// decrypted with its own object's key then, whether the object stands alone or in an object
// stream, and a signature's Contents stays as the file holds it. Writing the dictionary back gives
// the encrypted bytes of the file.
TEST(Encryption, LazilyReadDictionariesDecryptTheValuesAskedFor) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::vector<std::string> objects = kObjects;
  // A literal string, a hex string and a nested dictionary, so each kind of value is checked after
  // decryption.
  objects[4] = "<</Title(Clear title)/Keywords[(one)<74776f>]/Extra<</Note(nested)>>>>";
  objects.push_back(
      "<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 1 2 3]/Contents<0badc0de>/Name(Signer)>>");
  // The field's V points at object 6, the signature dictionary.
  objects[0] = "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[<</FT/Sig/T(S)/V 6 0 R>>]>>>>";
  TempDir dir;
  const std::string clear = dir.File("clear.pdf");
  WriteFile(clear, PdfFromObjects(objects, " /Info 5 0 R"));
  // 40-bit RC4, 128-bit RC4, 128-bit AES and 256-bit AES. qpdf refuses the RC4 ones without
  // --allow-weak-crypto.
  const std::vector<std::vector<std::string>> ciphers = {
      {"40"}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}};
  for (const auto& cipher : ciphers) {
    // generate puts the objects into object streams, where each value is decrypted with the key of
    // its own object number.
    for (const char* objectStreams : {"disable", "generate"}) {
      SCOPED_TRACE(cipher[0] + (cipher.size() > 1 ? cipher[1] : "") + " " + objectStreams);
      // Each pass overwrites the same output file.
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
      // Keywords is the second key, and expanding must reuse the array already handed out rather
      // than build a new one.
      EXPECT_EQ(info->ValueAt(1), keywords);
      EXPECT_EQ(info->LookupAs<engine::TPDFDictionary>("Extra")->GetString("Note"), "nested");
      EXPECT_EQ(keywords->At(0)->As<engine::TPDFString>()->Bytes(), "one");
      EXPECT_EQ(info->ToString(), source);

      // qpdf renumbers objects, so the signature dictionary is found by scanning for Type Sig.
      engine::TPDFIndirect* sig = nullptr;
      for (int n = 1; n <= e.pdf.MaxObjectNumber() && !sig; ++n) {
        engine::TPDFIndirect* o = e.pdf.Resolve(n);
        engine::TPDFDictionary* d = o ? o->Dict() : nullptr;
        if (d && d->GetName("Type") == "Sig") sig = o;
      }
      ASSERT_NE(sig, nullptr);
      // Contents comes back as the bytes the file holds, while Name in the same dictionary is
      // decrypted.
      EXPECT_EQ(sig->Dict()->GetString("Contents"), "\x0b\xad\xc0\xde");
      EXPECT_EQ(sig->Dict()->GetString("Name"), "Signer");
    }
  }
}

}  // namespace
}  // namespace seal::test
