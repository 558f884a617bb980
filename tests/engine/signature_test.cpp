// PDF signatures: the written dictionary and byte ranges, and what the check accepts.
#include "engine/signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "expect.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_util.h"

namespace seal::engine {
namespace {

using test::SignOptions;

// Options with a few fields changed (designated initializers trip a compiler warning here).
template <class F>
SignOptions Opt(F change) {
  // Starts from the default options, so each variant differs from the defaults only where its
  // lambda writes.
  SignOptions o;
  change(o);
  return o;
}

// A document opened read-only for checking its signatures.
struct Opened {
  // file is declared before doc, so doc is destroyed first and never outlives the file it reads
  // through; read-only means a check cannot change the file.
  explicit Opened(const std::string& path)
      : file(platform::File::Open(path, platform::OpenMode::ReadOnly)) {
    doc.Open(file);
  }
  // at throws std::out_of_range when fewer than i + 1 signatures were loaded, instead of reading
  // past the list.
  const TElPDFSignature& Sig(size_t i = 0) { return *doc.LoadedSignatures().at(i); }
  SignatureCheck Check(size_t i = 0) { return CheckSignature(doc, Sig(i)); }
  platform::File file;
  TElPDFDocument doc;
};

struct Written {
  std::string bytes;
  int64_t a = 0, b = 0, c = 0;  // ByteRange [0 a b c]
  std::string rangeText;        // the array text as written, padding included
};

// Uses the last ByteRange in the file, which belongs to the newest signature when there are
// several.
Written ReadBack(const std::string& path) {
  Written w;
  w.bytes = test::ReadFile(path);
  size_t at = w.bytes.rfind("/ByteRange ");
  EXPECT_NE(at, std::string::npos);
  size_t open = w.bytes.find('[', at);
  // The array is read as a fixed 46-character slice from its opening bracket, the width the tests
  // below hold the writer to.
  w.rangeText = w.bytes.substr(open, 46);
  // zero starts at -1, so a first number that is never parsed still fails the check that it is 0.
  long long zero = -1, a = 0, b = 0, c = 0;
  EXPECT_EQ(std::sscanf(w.rangeText.c_str(), "[%lld %lld %lld %lld]", &zero, &a, &b, &c), 4);
  EXPECT_EQ(zero, 0);
  w.a = a, w.b = b, w.c = c;
  return w;
}

class SignatureTest : public ::testing::Test {
 protected:
  // Each call copies a fresh sample over signed.pdf and signs it, so every test starts from the
  // same unsigned document.
  std::string Signed(const SignOptions& o = {}) {
    std::string path = dir.File("signed.pdf");
    test::CopySample(path);
    test::SignPdf(path, o);
    return path;
  }
  test::TempDir dir;
};

struct Variant {
  const char* name;
  SignOptions options;
  const char* subFilter;
};

class SignatureVariantTest : public SignatureTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(SignatureVariantTest, ByteRangeLeavesOutExactlyTheContentsAndChecksValid) {
  const std::string path = Signed(GetParam().options);
  Written w = ReadBack(path);
  // The range text keeps the placeholder's width; the gap is the hex string with brackets.
  EXPECT_EQ(w.rangeText.size(), 46u);
  // The closing bracket is the last non-space character: the numbers come first and only spaces
  // pad the rest of the width.
  EXPECT_EQ(w.rangeText.find(']'), w.rangeText.find_last_not_of(' '));
  // rfind of "/ByteRange [" plus 11 lands on the bracket, because "/ByteRange " is 11 characters;
  // 46 characters on, just past the padding, the line must end in CR LF.
  EXPECT_EQ(w.bytes.substr(size_t(46 + w.bytes.rfind("/ByteRange [") + 11), 2), "\r\n");
  // Byte a, where the first range stops, must open the Contents hex string and byte b - 1 must
  // close it, so the gap is exactly that string with its brackets.
  EXPECT_EQ(w.bytes[size_t(w.a)], '<');
  EXPECT_EQ(w.bytes[size_t(w.b - 1)], '>');
  // The second range runs from b to the end of the file: b + c equals the file size.
  EXPECT_EQ(int64_t(w.bytes.size()), w.b + w.c);
  // The digits between the brackets: b - a - 2 characters, the gap less its two brackets.
  const std::string hex = w.bytes.substr(size_t(w.a + 1), size_t(w.b - w.a - 2));
  // Upper-case hex digits followed by at least one 00 pair: the value ends in zero padding inside
  // the reserved space.
  EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9A-F]+(00)+")));

  Opened o(path);
  ASSERT_EQ(o.doc.LoadedSignatures().size(), 1u);
  const TElPDFSignature& s = o.Sig();
  EXPECT_EQ(s.subFilter, GetParam().subFilter);
  EXPECT_EQ(s.filter, TElPDFPublicKeySecurityHandler::kDefaultName);
  // The loaded Contents holds every byte of the hex string, padding included, so twice its size
  // equals the digit count.
  EXPECT_EQ(s.contents.size() * 2, hex.size());
  SignatureCheck check = o.Check();
  EXPECT_TRUE(check.valid) << check.reason;
  // A single signature on a fresh file covers every byte, so its covered end equals the file size.
  EXPECT_TRUE(check.coversWholeFile);
  EXPECT_EQ(check.coveredEnd, int64_t(w.bytes.size()));
  EXPECT_TRUE(o.doc.Validate(s));
}

// Each variant names the subFilter its options must produce: subFilter 0 in the options gives
// adbe.x509.rsa_sha1, while the SHA-256 and certification variants keep the PKCS#7 detached form.
INSTANTIATE_TEST_SUITE_P(
    Formats, SignatureVariantTest,
    ::testing::Values(
        Variant{"pkcs7", SignOptions{}, "adbe.pkcs7.detached"},
        Variant{"rsa_sha1", Opt([](auto& o) { o.subFilter = 0; }), "adbe.x509.rsa_sha1"},
        Variant{"pkcs7_sha256", Opt([](auto& o) { o.digest = DigestAlgorithm::SHA256; }),
                "adbe.pkcs7.detached"},
        Variant{"certification", Opt([](auto& o) { o.certification = true; }),
                "adbe.pkcs7.detached"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignatureTest, DictionaryCarriesTheSuiteKeys) {
  // Operation kind 3 is written as VQTFLAG and read back into operationKind; every other option
  // stays at its default, under which neither Reason nor Reference is written.
  const std::string path = Signed(Opt([](auto& o) { o.operationKind = 3; }));
  Opened o(path);
  const TElPDFSignature& s = o.Sig();
  const TPDFDictionary& d = *o.doc.FileLayer().Resolve(s.dictionary)->Dict();
  EXPECT_EQ(d.GetName("Type"), "Sig");
  EXPECT_EQ(d.GetInt("R"), 65541);
  EXPECT_EQ(d.GetInt("VQTFLAG"), 3);
  EXPECT_EQ(s.operationKind, 3);
  EXPECT_EQ(d.GetString("Name"), "Not specified");
  EXPECT_TRUE(d.Has("VQTSealName"));
  EXPECT_TRUE(d.Has("VQTSealTypeCode"));
  EXPECT_FALSE(d.Has("Reason"));
  EXPECT_FALSE(d.Has("Reference"));
  // The signing time read back is the one the signing fixture set; a plain signature keeps
  // certification level 0.
  EXPECT_EQ(s.signingTime, (platform::DateTime{2024, 5, 6, 7, 8, 9}));
  EXPECT_EQ(s.certificationLevel, 0);
}

TEST_F(SignatureTest, HexStringsSwitchWritesCallerTextsInHex) {
  // With hexStrings on, the signer name and reason go into the file as lower-case hex strings of
  // their bytes, and opening decodes them back to the same text.
  const std::string path = Signed(Opt([](auto& o) {
    o.signerName = "Li Lei";
    o.reason = "ok";
    o.hexStrings = true;
  }));
  const std::string bytes = test::ReadFile(path);
  EXPECT_NE(bytes.find("/Name <4c69204c6569>"), std::string::npos);
  EXPECT_NE(bytes.find("/Reason <6f6b>"), std::string::npos);
  Opened o(path);
  EXPECT_EQ(o.Sig().signerName, "Li Lei");
  EXPECT_TRUE(o.Check().valid);
}

TEST_F(SignatureTest, CertificationWritesReferenceDigestsAndPermissions) {
  // Certification adds two reference entries, each with a 16-byte digest and a location pair
  // giving an offset into the file and a length of 34: 32 lower-case hex digits plus the two angle
  // brackets.
  const std::string path = Signed(Opt([](auto& o) { o.certification = true; }));
  const std::string bytes = test::ReadFile(path);
  Opened o(path);
  const TElPDFSignature& s = o.Sig();
  EXPECT_EQ(s.certificationLevel, 1);
  ASSERT_EQ(s.references.size(), 2u);
  for (const TElPDFSigRefEntry& r : s.references) {
    EXPECT_EQ(r.digestMethod, 0);
    ASSERT_EQ(r.digestValue.size(), 16u);
    ASSERT_EQ(r.digestLocation.size(), 2u);
    EXPECT_EQ(r.digestLocation[1], 34);
    // The location's offset must point at the digest as written, so the 34 bytes there are one
    // bracketed hex string.
    const std::string at = bytes.substr(size_t(r.digestLocation[0]), 34);
    EXPECT_TRUE(std::regex_match(at, std::regex("<[0-9a-f]{32}>"))) << at;
  }
  // The first reference uses transform method 0 with P 2, the second transform method 3 with
  // Action Include; the catalog also gains Perms with a DocMDP entry.
  EXPECT_EQ(s.references[0].transformMethod, 0);
  EXPECT_EQ(s.references[0].p, 2);
  EXPECT_EQ(s.references[1].transformMethod, 3);
  EXPECT_EQ(s.references[1].action, "Include");
  TPDFDictionary* perms = o.doc.FileLayer().Root()->LookupAs<TPDFDictionary>("Perms");
  ASSERT_NE(perms, nullptr);
  EXPECT_NE(perms->Find("DocMDP"), nullptr);
  EXPECT_TRUE(o.Check().valid) << o.Check().reason;
}

TEST_F(SignatureTest, SecondSignatureKeepsTheFirstValid) {
  const std::string path = Signed();
  // Signs again with subFilter 0 and signer 1 in a new update; the first signature's ranges end
  // before that update, so it stays valid without covering the file, while the second covers it.
  test::SignPdf(path, Opt([](auto& o) {
                  o.subFilter = 0;
                  o.signer = 1;
                }));
  Opened o(path);
  ASSERT_EQ(o.doc.LoadedSignatures().size(), 2u);
  SignatureCheck first = o.Check(0), second = o.Check(1);
  EXPECT_TRUE(first.valid) << first.reason;
  EXPECT_FALSE(first.coversWholeFile);
  EXPECT_TRUE(second.valid) << second.reason;
  EXPECT_TRUE(second.coversWholeFile);
}

TEST_F(SignatureTest, LaterUpdateLeavesSignatureValidButNotCoveringTheFile) {
  const std::string path = Signed();
  // The size right after signing, before the extra update is appended: the check's covered end
  // must stop here.
  const int64_t signedSize = int64_t(test::ReadFile(path).size());
  test::AppendPlainUpdate(path);
  Opened o(path);
  SignatureCheck check = o.Check();
  EXPECT_TRUE(check.valid) << check.reason;
  EXPECT_FALSE(check.coversWholeFile);
  EXPECT_EQ(check.coveredEnd, signedSize);
}

TEST_F(SignatureTest, SigningWithoutKeyFailsAndLeavesFileAsItWas) {
  const std::string path = dir.File("nokey.pdf");
  test::CopySample(path);
  const std::string before = test::ReadFile(path);
  TElPDFPublicKeySecurityHandler handler;  // empty store
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  TElPDFDocument doc;
  doc.Open(file);
  TElPDFSignature& sig = doc.Signature(doc.AddSignature());
  sig.handler = &handler;
  sig.invisible = true;
  // Close with saving finds no certificate in the empty store and throws; the handle is released
  // before the bytes are compared with the copy taken before the open.
  EXPECT_THROW_MSG(doc.Close(true), EElPDFError, "No signing certificate found");
  file.Close();
  EXPECT_EQ(test::ReadFile(path), before);
}

// Same-length edits of a signed file: every one must leave the signature not valid, the open
// dropping it or the check refusing it for the reason each case names.
struct Forgery {
  const char* name;
  // edit changes the bytes in place and gets the ByteRange parsed from the untouched file, so
  // offsets such as a and b locate the parts to change.
  std::function<void(std::string& bytes, const Written& w)> edit;
  // "dropped" (the open reads no signature), "throws <text>", or the check's reason.
  const char* outcome;
};

// Pads the array text with spaces to the 46-character width so a replacement keeps every later
// offset: [0 10 20 30] is 12 characters followed by 34 spaces.
std::string RangeText(long long a, long long b, long long c, long long d) {
  std::string t = "[" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                  " " + std::to_string(d) + "]";
  t.resize(46, ' ');
  return t;
}

void SetRanges(std::string& bytes, long long a, long long b, long long c, long long d) {
  // Finds the bracket of the last ByteRange and overwrites exactly the 46 reserved characters.
  size_t at = bytes.find('[', bytes.rfind("/ByteRange "));
  bytes.replace(at, 46, RangeText(a, b, c, d));
}

void Replace(std::string& bytes, const std::string& what, const std::string& with) {
  // Uses the last occurrence, the one in the newest update; text that is not found fails the test
  // and leaves the bytes unchanged.
  size_t at = bytes.rfind(what);
  ASSERT_NE(at, std::string::npos) << what;
  bytes.replace(at, what.size(), with);
}

// Overwrites the Contents string (brackets included) with text padded by spaces.
void SetContents(std::string& bytes, const Written& w, const std::string& text) {
  std::string t = text;
  // Pads to b - a, the full width of the bracketed string, so the file keeps its length: "<>"
  // becomes two brackets followed by spaces.
  t.resize(size_t(w.b - w.a), ' ');
  bytes.replace(size_t(w.a), t.size(), t);
}

const Forgery kForgeries[] = {
    {"SignedByteChanged", [](std::string& b, const Written&) { b[b.find("31415926")] = '4'; },
     "digest mismatch: the signed bytes do not have the digest the signature carries"},
    {"SignatureValueChanged",
     [](std::string& b, const Written& w) {
       // A digit near the end of the DER value, where the RSA signature sits.
       size_t end = b.find_last_not_of('0', size_t(w.b - 2));
       // w.b - 2 is the last hex digit before the closing bracket; skipping zeros steps back over
       // the padding to the value's final non-zero digit, and 8 digits, 4 bytes, before that lies
       // inside the value.
       char& c = b[end - 8];
       // Swapping A and B always changes the digit, whatever it was.
       c = c == 'A' ? 'B' : 'A';
     },
     "signature mismatch: the signature value does not match its signed attributes"},
    {"ContentsMissing",
     [](std::string& b, const Written&) { Replace(b, "/Contents <", "/Contentx <"); }, "dropped"},
    {"ContentsEmpty", [](std::string& b, const Written& w) { SetContents(b, w, "<>"); },
     "the byte ranges leave out something other than the signature's Contents"},
    {"ContentsNull", [](std::string& b, const Written& w) { SetContents(b, w, "null"); },
     "dropped"},
    {"ByteRangeMissing",
     [](std::string& b, const Written&) { Replace(b, "/ByteRange [", "/ByteRangx ["); }, "dropped"},
    {"ByteRangeEmpty",
     [](std::string& b, const Written&) {
       size_t at = b.find('[', b.rfind("/ByteRange "));
       // The two brackets plus 44 spaces keep the 46-character width.
       b.replace(at, 46, "[]" + std::string(44, ' '));
     },
     "the byte ranges do not leave out exactly one Contents string"},
    {"ByteRangeNull",
     [](std::string& b, const Written&) {
       size_t at = b.find('[', b.rfind("/ByteRange "));
       // null plus 42 spaces fills the same 46 characters, so the key no longer holds an array.
       b.replace(at, 46, "null" + std::string(42, ' '));
     },
     "dropped"},
    {"ByteRangeOdd",
     [](std::string& b, const Written& w) {
       size_t at = b.find('[', b.rfind("/ByteRange "));
       // Three numbers, 0, a and b: an odd count that cannot form offset and length pairs.
       std::string t = "[0 " + std::to_string(w.a) + " " + std::to_string(w.b) + "]";
       t.resize(46, ' ');
       b.replace(at, 46, t);
     },
     "dropped"},
    {"SkipsContent", [](std::string& b, const Written& w) { SetRanges(b, 0, w.a - 10, w.b, w.c); },
     "the byte ranges leave out something other than the signature's Contents"},
    {"Overlaps", [](std::string& b, const Written& w) { SetRanges(b, 0, w.b + 4, w.b, w.c); },
     "the byte ranges overlap"},
    {"StartsPastZero", [](std::string& b, const Written& w) { SetRanges(b, 5, w.a - 5, w.b, w.c); },
     "the byte ranges do not start at the beginning of the file"},
    {"ReachesPastEnd",
     [](std::string& b, const Written& w) { SetRanges(b, 0, w.a, w.b, w.c + 100); },
     "a byte range reaches past the end of the file"},
    {"ThreeRanges",
     [](std::string& b, const Written& w) {
       size_t at = b.find('[', b.rfind("/ByteRange "));
       // Three pairs, [0 a], [b 10] and [b + 12, c - 12]: they still end at b + c, the file end,
       // but leave out a second 2-byte gap after b + 10.
       std::string t = "[0 " + std::to_string(w.a) + " " + std::to_string(w.b) + " 10 " +
                       std::to_string(w.b + 12) + " " + std::to_string(w.c - 12) + "]";
       t.resize(46, ' ');
       b.replace(at, 46, t);
     },
     "the byte ranges do not leave out exactly one Contents string"},
};

class ForgeryTest : public SignatureTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ForgeryTest, NeverValid) {
  const std::string path = Signed();
  Written w = ReadBack(path);
  std::string bytes = w.bytes;
  GetParam().edit(bytes, w);
  // Every edit must keep the length, so offsets elsewhere stay where ReadBack found them, and must
  // change at least one byte.
  ASSERT_EQ(bytes.size(), w.bytes.size());
  ASSERT_NE(bytes, w.bytes);
  test::WriteFile(path, bytes);
  Opened o(path);
  // An open that loads no signature counts as dropped; otherwise the case is compared with the
  // check's reason, "valid", or the thrown error text.
  std::string outcome = "dropped";
  if (!o.doc.LoadedSignatures().empty()) {
    ASSERT_EQ(o.doc.LoadedSignatures().size(), 1u);
    try {
      const SignatureCheck check = o.Check();
      outcome = check.valid ? "valid" : check.reason;
    } catch (const EElPDFError& e) {
      outcome = std::string("throws ") + e.what();
    }
  }
  EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Edits, ForgeryTest, ::testing::ValuesIn(kForgeries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignatureTest, OddByteRangeIsDroppedAtOpen) {
  const std::string path = Signed();
  Written w = ReadBack(path);
  // Index 8 in kForgeries is ByteRangeOdd; reordering that table changes which edit this test
  // applies.
  kForgeries[8].edit(w.bytes, w);
  test::WriteFile(path, w.bytes);
  Opened o(path);
  EXPECT_TRUE(o.doc.LoadedSignatures().empty());
}

// Signature wrapping: a later revision redefines the signature dictionary, so the Contents the
// reader sees is no longer the one the byte ranges leave out, while the signed bytes are intact.
TEST_F(SignatureTest, RedefinedSignatureDictionaryIsNotValid) {
  const std::string path = Signed();
  {
    // The block closes the writable document and file before the read-only open below.
    auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    TElPDFDocument doc;
    doc.Open(file);
    const TElPDFSignature& s = *doc.LoadedSignatures().at(0);
    TPDFIndirect* dictionary = doc.FileLayer().Resolve(s.dictionary);
    // Only the signature dictionary is rewritten, in a new incremental revision; the bytes signed
    // in the earlier revision stay as they were.
    dictionary->Dict()->SetString("Reason", "forged");
    doc.FileLayer().MarkChanged(dictionary);
    doc.FileLayer().SaveIncremental();
  }
  Opened o(path);
  EXPECT_EQ(o.Sig().reason, "forged");
  SignatureCheck check = o.Check();
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.reason,
            "the byte ranges leave out something other than the signature's Contents");
}

TEST_F(SignatureTest, CheckWithoutHandlerThrows) {
  const std::string path = Signed();
  Opened o(path);
  // A copy of the loaded signature with its handler cleared; the loaded document itself is not
  // changed.
  TElPDFSignature copy = o.Sig();
  copy.handler = nullptr;
  EXPECT_THROW_MSG(CheckSignature(o.doc, copy), EElPDFError, "No security handler available");
}

}  // namespace
}  // namespace seal::engine
