// pdfseal as a new user meets it: usage and refusals that name what is wrong, placement options,
// certification and name checks, standard input and output, and the signing defaults as poppler
// reads them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <png.h>
#endif

#include <cstring>

#include "cli_helpers.h"
#include "engine/document.h"
#include "engine/pdf_objects.h"
#include "pdf_fixture.h"
#include "platform/file.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture for the option tests: each test gets a fresh TempDir holding doc.pdf (a copy of
// kSample), key.p12 (test signer 0, password "pw") and pw.txt, and the tests change doc.pdf in
// place.
class PdfsealOptions : public ::testing::Test {
 protected:
  // The password file ends in a newline, and Sign() still succeeds with it in later tests, so that
  // trailing newline is accepted.
  void SetUp() override {
    pdf = dir.File("doc.pdf");
    WriteFile(pdf, ReadFile(kSample));
    p12 = dir.File("key.p12");
    WriteTestPkcs12(p12, "pw", 0);
    password = dir.File("pw.txt");
    WriteFile(password, "pw\n");
  }
  // Runs "sign doc.pdf --p12 key.p12 --password-file pw.txt" followed by the extra arguments.
  // Without -o the file is signed in place, which is why later checks read pdf itself back.
  RunResult Sign(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sign", pdf, "--p12", p12, "--password-file", password};
    args.insert(args.end(), extra.begin(), extra.end());
    return Pdfseal(args);
  }

  TempDir dir;
  std::string pdf, p12, password;
};

// Every refusal must exit with 2, print nothing on stdout, name the problem on stderr and leave
// doc.pdf untouched.
TEST_F(PdfsealOptions, UsageAndRefusalsNameWhatIsWrong) {
  // A plain-text file that is refused in three roles below: as a PDF, as a seal picture and as a
  // password file.
  const std::string text = dir.File("text.pdf");
  WriteFile(text, "hello\n");
  // Two key pairs with different indices, so that key0 with cert1 is a pair that does not match.
  auto [key0, cert0] = WritePemKey(dir, 0);
  auto [key1, cert1] = WritePemKey(dir, 1);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case holds arguments and a substring that stderr must contain. In the CropBox case the
  // 58-point seal at --x 580 spans 580 to 638, which passes the page's right edge at 595.
  const std::vector<Case> cases = {
      {{}, "Usage: pdfseal [OPTIONS] SUBCOMMAND"},
      {{"verfy", pdf}, "pdfseal: unknown command 'verfy'\n"},
      {{"help", "verfy"}, "pdfseal: unknown command 'verfy'\n"},
      {{"info", "--pkcs12=secret", pdf}, "pdfseal: unknown option '--pkcs12'\n"},
      {{"info", text}, "pdfseal: " + text + ": not a PDF file: no header\n"},
      {{"stamp", pdf, "--image", kSealBmp, "--page", "1", "--pages", "1,2"}, "--page excludes"},
      {{"sign", pdf, "--cert", "c.pem"}, "--cert requires --key"},
      {{"sign", pdf, "--p12", p12, "--key", "k.pem", "--cert", "c.pem"}, "excludes"},
      {{"sign", pdf, "--p12", p12, "--sha256", "--rsa-sha1"}, "excludes"},
      {{"sign", pdf, "--p12", p12, "--digest", "md5"}, "--digest"},
      {{"sign", pdf, "--p12", p12, "--password-file", password, "--rsa-sha1", "--digest", "sha256"},
       "adbe.x509.rsa_sha1 signatures use SHA-1 only"},
      {{"stamp", pdf, "--image", kSealBmp, "--width", "-5"}, "sizes must not be negative"},
      {{"stamp", pdf, "--image", kSealBmp, "--rect", "10,10,5,20"}, "X2 > X1"},
      {{"stamp", pdf, "--image", kSealBmp, "--rect", "1,2,3,4", "--x", "3"}, "excludes"},
      {{"stamp", pdf, "--image", text}, "seal picture " + text + ": not a supported picture"},
      {{"stamp", pdf, "--image", kSealBmp, "--x", "580"},
       "the box [580 0 638 58] lies outside page 1's CropBox [0 0 595 842]"},
      {{"sign", pdf, "--p12", p12, "--password-file", text}, "wrong password for " + p12},
      {{"sign", pdf, "--key", key0, "--cert", cert1},
       "pdfseal: no certificate in " + cert1 + " matches the private key in " + key0 + "\n"},
      {{"sign", pdf, "--key", cert0, "--cert", cert0}, cert0 + " is not a private key"},
      {{"stamp", pdf, "--image", kSealBmp, "-o", dir.File("no/such/out.pdf")},
       "the folder " + dir.File("no/such") + " does not exist"},
  };
  // Snapshot taken before any case, to prove at the end that no refused run wrote to the input.
  const std::string before = ReadFile(pdf);
  for (const Case& c : cases) {
    // Prints the arguments of a failing case, because the loop would otherwise hide which one
    // failed.
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Pdfseal(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");  // nothing claims success
    // Checked for every case; the "--pkcs12=secret" case is the one whose value must not be echoed
    // with the unknown option.
    EXPECT_THAT(r.err, Not(HasSubstr("secret")));
    // No message may name a file containing pdfseal-tmp, even when the run fails after it has
    // started writing (the -o case into a missing folder).
    EXPECT_THAT(r.err, Not(HasSubstr("pdfseal-tmp")));
  }
  // Refusals in the loop above ran against this same file, so it must still match the snapshot
  // byte for byte.
  EXPECT_EQ(ReadFile(pdf), before);
  // Help text goes to stdout, unlike the usage shown for an empty command line, which the first
  // case finds on stderr.
  EXPECT_THAT(Pdfseal({"help", "sign"}).out, HasSubstr("Usage: pdfseal sign [OPTIONS] FILE"));
}

// Only RSA and EC keys may sign. The keys come from the openssl tool, so the test is skipped when
// it is absent.
TEST_F(PdfsealOptions, KeyTypesOtherThanRsaAndEcAreRefused) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  struct Case {
    std::string name;
    std::vector<std::string> genpkey;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}, false},
      {"ed25519", {"-algorithm", "ED25519"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = dir.File(c.name + "-key.pem");
    const std::string cert = dir.File(c.name + "-cert.pem");
    std::vector<std::string> gen = {"openssl", "genpkey", "-out", key};
    gen.insert(gen.end(), c.genpkey.begin(), c.genpkey.end());
    // Key generation has to succeed, or the verdict below would test nothing.
    ASSERT_EQ(test::Run(gen).exitCode, 0);
    // A self-signed certificate for the key; the two days of validity cover the signing that
    // follows.
    ASSERT_EQ(test::Run({"openssl", "req", "-new", "-x509", "-key", key, "-out", cert, "-subj",
                         "/CN=Key Type", "-days", "2"})
                  .exitCode,
              0);
    RunResult r = Pdfseal({"sign", pdf, "--key", key, "--cert", cert, "-o", dir.File("o.pdf")});
    // The error text is printed on failure, so a wrongly refused EC key shows why.
    EXPECT_EQ(r.exitCode, c.refused ? 2 : 0) << r.err;
    if (c.refused) {
      EXPECT_THAT(r.err, StartsWith("pdfseal: unsupported key type ED25519 in "));
      EXPECT_THAT(r.err, HasSubstr(key));
      EXPECT_THAT(r.err, HasSubstr(" (RSA and EC keys are supported)\n"));
    }
  }
}

// Placement options turn the given units into points, and when only one side is given the other
// follows the picture's square shape.
TEST_F(PdfsealOptions, PlacementInUnitsWithTheAspectKept) {
  // seal.bmp is 58 points square.
  struct Case {
    std::vector<std::string> args;
    std::string placed;
  };
  // Traced cases: width 29 at x 10.5 gives 10.5 to 39.5, printed as 10 and 39. A height of 116
  // makes the width 116 too. With --units mm, the --rect corners 10, 30 and 40 mm become 28, 85
  // and 113 points, and the box keeps the rectangle's own shape. One inch is 72 points, and 72
  // plus the 58-point default size gives 130. With --allow-outside, the box refused in the first
  // test is accepted.
  const std::vector<Case> cases = {
      {{"--x", "10.5", "--y", "20", "--width", "29"}, "at [10 20 39 49]"},
      {{"--height", "116", "--id", "Tall"}, "at [0 0 116 116]"},
      {{"--rect", "10,10,30,40", "--units", "mm"}, "at [28 28 85 113]"},
      {{"--x", "1", "--y", "1", "--units", "in"}, "at [72 72 130 130]"},
      {{"--x", "580", "--allow-outside"}, "at [580 0 638 58]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each case writes to o.pdf, so doc.pdf stays the unstamped sample for the next case.
    std::vector<std::string> args = {"stamp", pdf, "--image", kSealBmp, "-o", dir.File("o.pdf")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Pdfseal(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.placed));
  }
}

// The Windows build reads bitmaps only.
#ifndef _WIN32
TEST_F(PdfsealOptions, PngPictureWithTransparency) {
  // 40 x 20 pixels: left half transparent, right half opaque red; qpdf judges the result.
  std::vector<uint8_t> rgba(40 * 20 * 4, 0);
  // Only the right half (x 20 to 39) gets red 255 and alpha 255. Everything else stays zero, so
  // the left half is fully transparent.
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) {
      // Pixels are RGBA, 4 bytes each in row-major order: offset 0 is red and offset 3 is alpha.
      rgba[size_t(y * 40 + x) * 4] = 255;
      rgba[size_t(y * 40 + x) * 4 + 3] = 255;
    }
  png_image image;
  // libpng's simplified API needs the png_image structure zeroed, with only version, size and
  // format set before writing.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 40;
  image.height = 20;
  image.format = PNG_FORMAT_RGBA;
  const std::string png = dir.File("seal.png");
  // A row stride of 0 lets libpng work out the stride from the width and format, and no colormap
  // is needed for RGBA.
  ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, rgba.data(), 0, nullptr));
  // No -o is given, so doc.pdf itself is stamped; qpdf and pdftoppm inspect that file below.
  RunResult r = Pdfseal({"stamp", pdf, "--image", png, "--x", "100", "--y", "100"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 40 x 20 pixels at 96 dpi are 30 x 15 points.
  EXPECT_THAT(r.out, HasSubstr("at [100 100 130 115]"));
  if (HaveTool("qpdf")) {
    EXPECT_EQ(test::Run({"qpdf", "--check", pdf}).exitCode, 0);
  }
  if (HaveTool("pdftoppm")) {
    // The transparent half shows the white page; the opaque half is red.
    RunResult ppm = test::Run({"pdftoppm", "-r", "72", "-x", "100", "-y", "734", "-W", "30", "-H",
                               "1", "-f", "1", "-l", "1", pdf});
    ASSERT_EQ(ppm.exitCode, 0);
    // The PPM header comes before the pixels, so the strip's 30 RGB pixels are the last 90 bytes.
    const std::string px = ppm.out.substr(ppm.out.size() - 30 * 3);
    // The 40 pixels are drawn across 30 points, so the transparent half covers points 0 to 14.
    // Pixel 5 lies there and pixel 25 lies in the red half.
    EXPECT_EQ(px.substr(5 * 3, 3), "\xFF\xFF\xFF");
    EXPECT_EQ(px[25 * 3], '\xFF');
    EXPECT_NE(px.substr(25 * 3, 3), "\xFF\xFF\xFF");
  }
}
#endif

// Seal and field names must be unique across seals and signatures, and a certified document
// refuses changes beyond its level unless --force is given.
TEST_F(PdfsealOptions, NamesAndCertificationsAreRespected) {
  ASSERT_EQ(Pdfseal({"stamp", pdf, "--image", kSealBmp, "--id", "Mine"}).exitCode, 0);
  // A second seal with the same id is refused.
  RunResult again = Pdfseal({"stamp", pdf, "--image", kSealBmp, "--id", "Mine"});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_THAT(again.err, HasSubstr("already has a seal or field named Mine"));
  // A signature field may not reuse the seal's id either.
  RunResult field = Sign({"--field", "Mine"});
  EXPECT_EQ(field.exitCode, 2);
  EXPECT_THAT(field.err, HasSubstr("already has a signature or seal named Mine"));

  // Certifies the document at the level that allows form filling and signing; the field Cert names
  // that certification in the refusal below.
  ASSERT_EQ(Sign({"--certify", "--field", "Cert"}).exitCode, 0);
  const std::string certified = ReadFile(pdf);
  RunResult stamp = Pdfseal({"stamp", pdf, "--image", kSealBmp});
  EXPECT_EQ(stamp.exitCode, 2);
  EXPECT_THAT(stamp.err, HasSubstr("certified by Cert at level 2 (form filling and signing "
                                   "allowed); adding a seal would break the certification"));
  const std::string update = dir.File("update.txt");
  // The append tests always write their update through EncodeStream, and append reads it in that
  // form.
  WriteFile(update, engine::EncodeStream("1 0 obj\n<<>>\nendobj\n"));
  EXPECT_EQ(Pdfseal({"append", pdf, update}).exitCode, 2);
  // Neither the refused stamp nor the refused append may have written anything.
  EXPECT_EQ(ReadFile(pdf), certified);
  // Signing is what level 2 allows; --force overrides the rest.
  EXPECT_EQ(Sign().exitCode, 0);
  EXPECT_EQ(Pdfseal({"stamp", pdf, "--image", kSealBmp, "--force"}).exitCode, 0);
}

// append checks that the supplied bytes have the shape of an incremental update before adding
// them.
TEST_F(PdfsealOptions, AppendTakesOnlyIncrementalUpdates) {
  const int64_t size = int64_t(ReadFile(pdf).size());
  // Its startxref (size + 30) lies beyond the current end of file, unlike the "old startxref"
  // case, whose 10 points back inside the file.
  const std::string good =
      "\n3 0 obj\n<< /A 1 >>\nendobj\nxref\n0 1\n0000000000 65535 f \n"
      "trailer\n<< /Size 4 >>\nstartxref\n" +
      std::to_string(size + 30) + "\n%%EOF\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;
  };
  // Each case fails a different shape check. "no end" is the good update cut off just before
  // startxref.
  const std::vector<Case> cases = {
      {"text", "just some words", "it holds no objects"},
      {"no xref", "\n3 0 obj\n<<>>\nendobj\n", "it has no cross-reference section or stream"},
      {"no end", good.substr(0, good.find("startxref")),
       "it does not end with startxref and %%EOF"},
      {"old startxref", "\n3 0 obj\n<<>>\nendobj\nxref\n0 1\ntrailer\n<<>>\nstartxref\n10\n%%EOF\n",
       "its startxref points inside the current file"},
  };
  const std::string update = dir.File("update.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(update, engine::EncodeStream(c.bytes));
    RunResult r = Pdfseal({"append", pdf, update});
    EXPECT_EQ(r.exitCode, 2);
    // The message names the update file and then the reason.
    EXPECT_THAT(r.err, HasSubstr(update + " is not an incremental update: " + c.err));
  }
  // The right shape passes this check (whether the result reads back is judged afterwards).
  WriteFile(update, engine::EncodeStream(good));
  // --force is passed and only the shape message is checked, because the exit code depends on
  // whether the result reads back.
  RunResult ok = Pdfseal({"append", pdf, update, "--force"});
  EXPECT_THAT(ok.err, Not(HasSubstr("is not an incremental update")));
}

TEST_F(PdfsealOptions, StandardInputAndOutput) {
  const std::string before = ReadFile(pdf);
  // "-" as the input means the second argument is given to the program on standard input.
  RunResult info = Pdfseal({"info", "-"}, before);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Pages:           2\n"));

  // With "-o -" the stamped PDF goes to stdout as bytes, and status messages go to stderr.
  RunResult out = PdfsealBytes({"stamp", pdf, "--image", kSealBmp, "-o", "-"});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out.substr(0, before.size()), before);  // an incremental update of the input
  EXPECT_GT(out.out.size(), before.size());
  EXPECT_THAT(out.err, HasSubstr("added unit seal"));
  // Writing to stdout leaves the named input file unchanged.
  EXPECT_EQ(ReadFile(pdf), before);

  // Input read from stdin with no -o also produces its output on stdout.
  RunResult piped = PdfsealBytes({"stamp", "-", "--image", kSealBmp}, before);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_THAT(piped.out, StartsWith("%PDF-"));
  EXPECT_EQ(piped.out.substr(0, before.size()), before);

  // list exits with 1 when the file holds no signatures or seals, in both text and JSON form.
  RunResult none = Pdfseal({"list", pdf});
  EXPECT_EQ(none.exitCode, 1);
  RunResult json = Pdfseal({"list", "--json", pdf});
  EXPECT_EQ(json.exitCode, 1);
  if (HaveTool("python3")) {
    // The JSON still carries its version and empty signatures and seals lists.
    EXPECT_EQ(JsonQuery(json.out, "d['version'], d['signatures'], d['seals']"), "1 [] []");
  }
}

// Checks the SubFilter and digest chosen by default and by each option, both in pdfseal's own
// output and in poppler's pdfsig report.
TEST_F(PdfsealOptions, SigningDefaultsAsPopplerReadsThem) {
  // Runs with TZ set to UTC, so the signing time ends in Z, as checked below.
  ScopedEnv tz("TZ", "UTC");
  // adbe.x509.rsa_sha1 is SHA-1 by definition: the SHA-256 default does not conflict with it.
  RunResult rsa = Sign({"--rsa-sha1", "-o", dir.File("rsa.pdf")});
  EXPECT_EQ(rsa.exitCode, 0) << rsa.err;
  EXPECT_THAT(rsa.out, HasSubstr("(adbe.x509.rsa_sha1)"));
  struct Case {
    std::vector<std::string> args;
    std::string subFilter, hash;
  };
  const std::vector<Case> cases = {
      {{}, "adbe.pkcs7.detached", "SHA-256"},
      {{"--digest", "sha512"}, "adbe.pkcs7.detached", "SHA-512"},
      {{"--pades"}, "ETSI.CAdES.detached", "SHA-256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subFilter + " " + c.hash);
    // Restores the unsigned sample before each case, so every signature is the file's only one.
    WriteFile(pdf, ReadFile(kSample));
    RunResult r = Sign(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("(" + c.subFilter + ")"));
    // The signing time carries its zone.
    const std::string bytes = ReadFile(pdf);
    // rfind takes the last /M entry, which is the signature just written.
    const size_t m = bytes.rfind("/M (D:");
    ASSERT_NE(m, std::string::npos);
    // Skips the 6 characters of "/M (D:" and the 14 digits of the date and time; the next two
    // characters must be "Z)".
    EXPECT_EQ(bytes.substr(m + 6 + 14, 2), "Z)");
    // The pdfsig checks are optional; when pdfsig is absent, the remaining cases still run.
    if (!HaveTool("pdfsig")) continue;
    RunResult p = test::Run({"pdfsig", pdf});
    EXPECT_THAT(p.out, HasSubstr("Signature Type: " + c.subFilter));
    EXPECT_THAT(p.out, HasSubstr("Hash Algorithm: " + c.hash));
    EXPECT_THAT(p.out, HasSubstr("Signature Validation: Signature is Valid."));
  }
}

// A document prepared for signing: one page with an empty signature field "Approval".
std::string EmptyFieldPdf() {
  // One page whose object 5 is at the same time the only entry in AcroForm /Fields and the only
  // entry in the page's /Annots: an unsigned /FT /Sig widget with a Rect.
  return BuildPdf(
      "%PDF-1.7\n"
      "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]>>>>\nendobj\n"
      "{{obj 2}}\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
      "{{obj 3}}\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
      "/Resources<</Font<</F1 6 0 R>>>>/Annots[5 0 R]>>\nendobj\n"
      "{{obj 4}}\n<</Length {{len}}>>\nstream\nBT /F1 12 Tf 72 760 Td (Sign below) Tj "
      "ET\nendstream\nendobj\n"
      "{{obj 5}}\n<</Type/Annot/Subtype/Widget/FT/Sig/T(Approval)/F 4/Rect[100 600 250 650]"
      "/P 3 0 R>>\nendobj\n"
      "{{obj 6}}\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n"
      "{{xref}}trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n");
}

// Signing an existing empty field must fill that field, not add a new one.
TEST_F(PdfsealOptions, SignFillsAnExistingEmptyField) {
  WriteFile(pdf, EmptyFieldPdf());
  // The field has its own place: a picture for another place is refused.
  RunResult picture = Sign({"--field", "Approval", "--image", kSealBmp});
  EXPECT_EQ(picture.exitCode, 2);
  EXPECT_THAT(picture.err, HasSubstr("field Approval already has its place on the page"));
  EXPECT_EQ(ReadFile(pdf), EmptyFieldPdf());
  RunResult r = Sign({"--field", "Approval"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("signed field Approval "));
  // The field is signed where it is: still the only field and the only annotation of the page,
  // now with a value.
  {
    // Reads the result with the engine itself, to check the structure rather than the printed
    // messages.
    auto file = platform::File::Open(pdf, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    // The field is no longer empty, and it is now the single loaded signature.
    EXPECT_TRUE(doc.EmptySignatureFields().empty());
    ASSERT_EQ(doc.LoadedSignatures().size(), 1u);
    EXPECT_EQ(doc.LoadedSignatures()[0]->fieldName, "Approval");
    // DerefDict and DerefAs follow references, so /AcroForm and /Fields may be direct objects or
    // indirect ones.
    auto* form = engine::DerefDict(doc.FileLayer().Root()->Find("AcroForm"));
    auto* fields = engine::DerefAs<engine::TPDFArray>(form->Find("Fields"));
    ASSERT_EQ(fields->Count(), 1u);
    // Still object 5, so no new field object was added.
    EXPECT_EQ(fields->At(0)->As<engine::TPDFRef>()->Number(), 5);
    auto* annots = engine::DerefAs<engine::TPDFArray>(
        doc.FileLayer().Resolve(doc.Pages()[0].page)->Dict()->Find("Annots"));
    ASSERT_EQ(annots->Count(), 1u);
    EXPECT_EQ(annots->At(0)->As<engine::TPDFRef>()->Number(), 5);
    // The Rect is unchanged: the signature stays where the field was.
    EXPECT_EQ(engine::DerefDict(fields->At(0))->Find("Rect")->ToString(), "[100 600 250 650]");
  }
  RunResult v = Pdfseal({"verify", pdf});
  EXPECT_EQ(v.exitCode, 0) << v.out;
  if (HaveTool("qpdf")) {
    RunResult q = test::Run({"qpdf", "--check", pdf});
    EXPECT_EQ(q.exitCode, 0) << q.out << q.err;
  }
  if (HaveTool("pdfsig")) {
    RunResult p = test::Run({"pdfsig", pdf});
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
    // Exactly one signature is reported, and it covers the whole document.
    EXPECT_THAT(p.out, HasSubstr("Signature #1:\n"));
    EXPECT_THAT(p.out, Not(HasSubstr("Signature #2")));
    EXPECT_THAT(p.out, HasSubstr("Signature Field Name: Approval\n"));
    EXPECT_THAT(p.out, HasSubstr("Signature Validation: Signature is Valid."));
    EXPECT_THAT(p.out, HasSubstr("Total document signed"));
  }
}

}  // namespace
}  // namespace seal::test
