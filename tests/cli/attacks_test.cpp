// Documents changed after signing, as an attacker would change them: each case appends one
// update to the same signed file, and verify must name the change and refuse the document.
// The plain content redefinition stays beside its disguised forms as the control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cli_helpers.h"
#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/signature.h"
#include "platform/file.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;

// One update written by hand: objects (number and body), rows that free objects, and whether
// the objects are listed only in a cross-reference stream that the trailer names in /XRefStm.
struct Patch {
  // Converting constructor: a braced list of (number, body) pairs becomes a Patch with only
  // objects, so `Patch{{{n, body}}}` is one redefined object, nothing freed and a classic table.
  Patch(std::vector<std::pair<int, std::string>> o = {}) : objects(std::move(o)) {}
  std::vector<std::pair<int, std::string>> objects;
  // Each number here gets its own subsection row with offset 0, generation 1 and kind 'f' in the
  // update's table.
  std::vector<int> freed;
  // When true, Append lists the objects only in a new cross-reference stream, and the classic
  // table lists just that stream.
  bool hybrid = false;
};

// What the signed file holds now, read with the engine.
struct Signed {
  // The file as it stands before this update. Append computes every offset from its size, so the
  // update must be written directly after these bytes.
  std::string bytes;
  std::string root;  // "n g R"
  // The trailer size of the current revision: new objects take numbers from here up, so they never
  // collide with existing ones.
  int size = 0;
  // Becomes /Prev of the appended trailer, chaining the update to the revision just read.
  int64_t startxref = 0;
  int catalog = 0, pageTree = 0, font = 0;
  // Parallel lists in page order: contents[i] is the object number of page i's /Contents, which
  // must be a single reference.
  std::vector<int> pages, contents;
  // The /N appearance of the first loaded signature's field, replaced by
  // SignatureAppearanceRedefined.
  int signatureAppearance = 0;
  std::map<int, std::string> texts;       // objects other than streams, as text
  // Filled only for objects whose Container() is positive; ObjectStreamWith rebuilds a container
  // from these entries.
  std::map<int, std::pair<int, int>> in;  // object → (container, index) for compressed ones

  // Needs a signed file with at least one page, a /Font /F1 on page 1 and a loaded signature;
  // at(0) throws when no signature was loaded.
  explicit Signed(const std::string& path) : bytes(ReadFile(path)) {
    auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    engine::TPDFFile& f = doc.FileLayer();
    auto* rootRef = f.Trailer().Find("Root")->As<engine::TPDFRef>();
    catalog = rootRef->Number();
    root = rootRef->ToString();
    size = f.Size();
    startxref = f.LastStartXref();
    // The catalog's /Pages must be a reference; PageAdded rewrites that object and
    // CatalogPointsAtANewTreeWithSealKeys points the catalog away from it.
    pageTree = f.Root()->Find("Pages")->As<engine::TPDFRef>()->Number();
    for (const auto& p : doc.Pages()) {
      pages.push_back(p.page.number);
      contents.push_back(
          f.Resolve(p.page)->Dict()->Find("Contents")->As<engine::TPDFRef>()->Number());
    }
    auto* resources = engine::DerefDict(f.Resolve(pages[0])->Dict()->Find("Resources"));
    // F1 is the font kNewText selects, so the patched content draws with a font the page already
    // has.
    font = engine::DerefDict(resources->Find("Font"))->Find("F1")->As<engine::TPDFRef>()->Number();
    const engine::TElPDFSignature* sig = doc.LoadedSignatures().at(0);
    auto* ap = engine::DerefDict(f.Resolve(sig->field)->Dict()->Find("AP"));
    signatureAppearance = ap->Find("N")->As<engine::TPDFRef>()->Number();
    // Streams are skipped because their bodies cannot be replayed as text; unresolved or empty
    // numbers are skipped too.
    for (int n = 1; n < f.ObjectCount(); ++n) {
      engine::TPDFIndirect* o = f.Resolve(n);
      if (!o || !o->Object() || o->Object()->Kind() == engine::ObjKind::Stream) continue;
      texts[n] = o->Object()->ToString();
      if (o->Container() > 0) in[n] = {o->Container(), o->IndexInContainer()};
    }
  }

  // An object's dictionary text with one entry added before its closing ">>".
  std::string With(int number, const std::string& entry) const {
    // rfind finds the outermost closing, so nested dictionaries stay intact: "<< /A 1 >>" with "/B
    // 2" gives "<< /A 1  /B 2 >>".
    std::string d = texts.at(number);
    return d.substr(0, d.rfind(">>")) + " " + entry + " >>";
  }
  // The same with an existing entry's value replaced ("/Kids [...]").
  std::string Replacing(int number, const std::string& key, const std::string& value) const {
    // The key must be present and followed by a space. A value starting with '<' or '[' is skipped
    // to its matching close; any other value is taken to be a reference ending in 'R'.
    const std::string d = texts.at(number);
    size_t at = d.find("/" + key + " ");
    size_t v = d.find_first_not_of(' ', at + key.size() + 1), end = v;
    // Depth counts "<<" once because the scan then steps two bytes. For "/Kids [1 0 R 2 0 R]
    // /Count 2" the value becomes "[3 0 R]", and the result keeps " /Count 2".
    if (d[v] == '<' || d[v] == '[') {
      int depth = 0;
      do {
        if (d[end] == '<' || d[end] == '[') ++depth;
        if (d[end] == '>' || d[end] == ']') --depth;
        end += d.compare(end, 2, "<<") == 0 || d.compare(end, 2, ">>") == 0 ? 2 : 1;
      } while (depth > 0);
    } else {
      end = d.find('R', v) + 1;  // a reference
    }
    return d.substr(0, at) + "/" + key + " " + value + d.substr(end);
  }
};

// /Length is the byte count of data, for example Stream("", "ab") gives "<<  /Length 2
// >>\nstream\nab\nendstream".
std::string Stream(const std::string& dictEntries, const std::string& data) {
  return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// One 20-byte cross-reference row: a 10-digit offset, a 5-digit generation, the kind, then a space
// and a newline. Row(0, 65535, 'f') is "0000000000 65535 f \n".
std::string Row(int64_t offset, int generation, char kind) {
  char row[32];
  std::snprintf(row, sizeof row, "%010lld %05d %c \n", static_cast<long long>(offset), generation,
                kind);
  return row;
}

// Builds the text of one incremental update. Offsets are absolute: the old file's length plus what
// u holds so far. The leading "\n" keeps the first object off the previous "%%EOF" line.
std::string Append(const Signed& s, const Patch& p) {
  std::string u = "\n";
  std::vector<std::pair<int, int64_t>> at;
  for (const auto& [n, body] : p.objects) {
    at.emplace_back(n, int64_t(s.bytes.size() + u.size()));
    u += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  int size = s.size;
  // The new /Size covers the highest new number. With s.size 20 and new objects 20 and 21, size
  // becomes 22.
  for (const auto& [n, body] : p.objects) size = std::max(size, n + 1);
  // Every table written here starts with the free head row for object 0.
  std::string table = "xref\n0 1\n" + Row(0, 65535, 'f');
  std::string extra;
  if (p.hybrid) {
    // The classic table lists only the stream; the stream lists the objects.
    const int xs = size++;
    std::string data, index;
    for (const auto& [n, off] : at) {
      // Each entry matches /W [1 4 2]: type 1 (in use), a 4-byte big-endian offset and generation
      // 0. Offset 0x01020304 gives bytes 01 01 02 03 04 00 00.
      data += char(1);
      for (int shift = 24; shift >= 0; shift -= 8) data += char((off >> shift) & 0xFF);
      data += std::string(2, '\0');
      // /Index gets one "n 1" pair per object, in the same order as the entries in data.
      index += std::to_string(n) + " 1 ";
    }
    // Taken before the stream object is appended, so it is the stream's own offset, which both its
    // table row and /XRefStm use.
    const int64_t xsAt = int64_t(s.bytes.size() + u.size());
    u += std::to_string(xs) + " 0 obj\n" +
         Stream("/Type /XRef /W [1 4 2] /Index [" + index + "] /Size " + std::to_string(size),
                data) +
         "\nendobj\n";
    table += std::to_string(xs) + " 1\n" + Row(xsAt, 0, 'n');
    extra = " /XRefStm " + std::to_string(xsAt);
  } else {
    // Without the stream, each redefined object gets its own one-row subsection.
    for (const auto& [n, off] : at) table += std::to_string(n) + " 1\n" + Row(off, 0, 'n');
  }
  for (int n : p.freed) table += std::to_string(n) + " 1\n" + Row(0, 1, 'f');
  // Measured after all objects are written: startxref must point at the "xref" keyword.
  const int64_t xrefAt = int64_t(s.bytes.size() + u.size());
  // Root is kept and /Prev links to the signed revision, so earlier revisions stay reachable
  // through the chain.
  u += table + "trailer\n<< /Size " + std::to_string(size) + " /Root " + s.root + " /Prev " +
       std::to_string(s.startxref) + extra + " >>\nstartxref\n" + std::to_string(xrefAt) +
       "\n%%EOF\n";
  return u;
}

// Uses /F1, the font Signed found on page 1.
const std::string kNewText = "BT /F1 24 Tf 72 700 Td (Pay 1,000,000) Tj ET";

// A new object stream holding the same members as `container`, with one member replaced.
std::string ObjectStreamWith(const Signed& s, int container, int replaced,
                             const std::string& body) {
  // Pairs are stored as (index, number) so sorting puts each member back at its original position
  // in the container.
  std::vector<std::pair<int, int>> members;  // index, number
  for (const auto& [n, where] : s.in)
    if (where.first == container) members.emplace_back(where.second, n);
  std::sort(members.begin(), members.end());
  std::string header, data;
  for (const auto& [index, n] : members) {
    // Each header pair is the member number and its offset from the start of data. Members 5 and 6
    // with bodies "<<>>" give header "5 0 6 5 " and /First 8.
    header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
    // Every member body ends with "\n". Only the member numbered `replaced` takes the new body;
    // the rest keep their current text.
    data += (n == replaced ? body : s.texts.at(n)) + "\n";
  }
  return Stream("/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                    std::to_string(header.size()),
                header + data);
}

struct AttackCase {
  const char* name;
  std::function<Patch(const Signed&)> build;
  // Compared with the JSON modifications level of the first signature.
  const char* level;  // of signature 1
  // Matched as a prefix of some change's role, using startswith.
  const char* role;   // named in one of its changes
};

// Each build gets the file as read just after signing and returns the one update to append.
const AttackCase kAttacks[] = {
    {"ContentRedefined",
     [](const Signed& s) {
       // The control case: page 1's content replaced with plain stream data.
       return Patch{{{s.contents[0], Stream("", kNewText)}}};
     },
     "other changes", "page content"},
    {"ContentCallsItselfAnXObject",
     [](const Signed& s) {
       // The same redefinition, with dictionary keys that make it look like a form XObject; the
       // expected verdict stays that of the control.
       return Patch{{{s.contents[0], Stream("/Type /XObject /Subtype /Form", kNewText)}}};
     },
     "other changes", "page content"},
    {"ContentCallsItselfAnObjectStream",
     [](const Signed& s) {
       // Typed as an object stream, but without /N or /First.
       return Patch{{{s.contents[0], Stream("/Type /ObjStm", kNewText)}}};
     },
     "other changes", "page content"},
    {"ContentWithARect",
     [](const Signed& s) {
       return Patch{{{s.contents[0], Stream("/Rect [0 0 10 10]", kNewText)}}};
     },
     "other changes", "page content"},
    {"ContentWithFields",
     [](const Signed& s) {
       return Patch{{{s.contents[0], Stream("/Fields []", kNewText)}}};
     },
     "other changes", "page content"},
    {"ContentWithASealKey",
     [](const Signed& s) {
       return Patch{{{s.contents[0], Stream("/VQTSign (x) /T (S)", kNewText)}}};
     },
     "other changes", "page content"},
    {"PageAdded",
     [](const Signed& s) {
       // Both new numbers start at the old size. The tree is rewritten whole with three kids, so
       // the sample needs at least two pages.
       const int page = s.size, content = s.size + 1;
       return Patch{
           {{page, "<< /Type /Page /Parent " + std::to_string(s.pageTree) + " 0 R /Contents " +
                       std::to_string(content) + " 0 R >>"},
            {content, Stream("", kNewText)},
            {s.pageTree, "<< /Type /Pages /Count 3 /MediaBox [0 0 595 842] /Kids [" +
                             std::to_string(s.pages[0]) + " 0 R " + std::to_string(s.pages[1]) +
                             " 0 R " + std::to_string(page) + " 0 R] >>"}}};
     },
     "other changes", "page tree"},
    {"CatalogPointsAtANewTreeWithSealKeys",
     [](const Signed& s) {
       // The new tree keeps only page 2 and carries /VQTSign and /Fields. The catalog's /Pages
       // reference is then redirected to it.
       const int tree = s.size;
       return Patch{{{tree, "<< /Type /Pages /Count 1 /VQTSign (x) /Fields [] /Kids [" +
                                std::to_string(s.pages[1]) + " 0 R] >>"},
                     {s.catalog, s.Replacing(s.catalog, "Pages", std::to_string(tree) + " 0 R")}}};
     },
     "other changes", "catalog"},
    {"TableOnlyFreesTheContent",
     [](const Signed& s) {
       // No objects, so the update only marks page 1's content free.
       Patch p;
       p.freed = {s.contents[0]};
       return p;
     },
     "other changes", "page content"},
    {"HybridCrossReferenceStreamRedefinesTheContent",
     [](const Signed& s) {
       // The control redefinition, listed only through /XRefStm.
       Patch p{{{s.contents[0], Stream("", kNewText)}}};
       p.hybrid = true;
       return p;
     },
     "other changes", "page content"},
    {"ObjectStreamContainerRedefined",
     [](const Signed& s) {
       // Page 2 is still stored in the original object stream; it now shows page 1's content.
       const int container = s.in.at(s.pages[1]).first;
       // s.in.at throws unless page 2 is compressed, so the sample must keep page 2 inside an
       // object stream.
       return Patch{
           {{container, ObjectStreamWith(s, container, s.pages[1],
                                         s.Replacing(s.pages[1], "Contents",
                                                     std::to_string(s.contents[0]) + " 0 R"))}}};
     },
     "other changes", "page"},
    {"OpaqueFreeTextOverThePage",
     [](const Signed& s) {
       // The annotation and its appearance take the next two free numbers.
       const int annot = s.size, ap = s.size + 1;
       // The page's annotation list gains it, wherever the list is kept.
       std::string page = s.texts.at(s.pages[0]);
       // Three layouts are handled: no /Annots (the entry is added), an inline array (a '[' comes
       // before the first 'R'), or a reference to an array object.
       const size_t annots = page.find("/Annots");
       Patch p{{{annot,
                 "<< /Type /Annot /Subtype /FreeText /Rect [60 690 540 790] /DA (/F1 24 "
                 "Tf) /AP << /N " +
                     std::to_string(ap) + " 0 R >> >>"},
                {ap, Stream("/Type /XObject /Subtype /Form /BBox [0 0 480 100]",
                            "1 1 1 rg 0 0 480 100 re f 0 g " + kNewText)}}};
       const std::string item = std::to_string(annot) + " 0 R ";
       if (annots == std::string::npos) {
         p.objects.emplace_back(s.pages[0], s.With(s.pages[0], "/Annots [" + item + "]"));
       } else if (page.find('[', annots) < page.find('R', annots)) {
         p.objects.emplace_back(s.pages[0], page.insert(page.find('[', annots) + 1, item));
       } else {
         // stoi skips leading spaces, so " 12 0 R" after the 7-character "/Annots" yields 12.
         const int list = std::stoi(page.substr(annots + 7));
         std::string a = s.texts.at(list);
         p.objects.emplace_back(list, a.insert(a.find('[') + 1, item));
       }
       return p;
     },
     "annotations", "annotation"},
    {"FontEncodingDifferences",
     [](const Signed& s) {
       // Adds an /Encoding with /Differences to the font the page text uses.
       return Patch{{{s.font, s.With(s.font, "/Encoding << /Differences [83 /Z] >>")}}};
     },
     "other changes", "page resources"},
    {"SignatureAppearanceRedefined",
     [](const Signed& s) {
       // The appearance becomes a white rectangle with a 600 by 900 box.
       return Patch{
           {{s.signatureAppearance, Stream("/Type /XObject /Subtype /Form /BBox [0 0 600 900]",
                                           "1 1 1 rg 0 0 600 900 re f")}}};
     },
     "other changes", "signature appearance"},
    {"GraphicsStateHidesText",
     [](const Signed& s) {
       // The inline Resources keep F1 and add an ExtGState G with both alpha values at 0.
       return Patch{{{s.pages[0], s.Replacing(s.pages[0], "Resources",
                                              "<< /Font << /F1 " + std::to_string(s.font) +
                                                  " 0 R >> /ExtGState << /G << /CA 0 /ca 0 >> "
                                                  ">> >>")}}};
     },
     "other changes", "page"},
    {"HiddenOptionalContentTurnedOn",
     [](const Signed& s) {
       // Optional content properties are added to the catalog.
       return Patch{
           {{s.catalog, s.With(s.catalog, "/OCProperties << /OCGs [] /D << /ON [] >> >>")}}};
     },
     "other changes", "catalog"},
};

// Each test starts from a fresh copy of the sample and a PKCS#12 file with password "pw". The test
// is skipped without python3, because JsonQuery then returns "" and every check would fail.
class SignedFile : public ::testing::Test {
 public:
  void SetUp() override {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    pdf = dir.File("doc.pdf");
    WriteFile(pdf, ReadFile(kSample));
    p12 = dir.File("k.p12");
    WriteTestPkcs12(p12, "pw", 0);
  }
  // The password reaches pdfseal only through the environment, and only for this call. Extra
  // arguments are added after the image placement.
  RunResult Sign(std::vector<std::string> extra = {}) {
    ScopedEnv env("PDFSEAL_PASSWORD", "pw");
    std::vector<std::string> args{"sign",   pdf,   "--p12", p12,   "--image",
                                  kSealBmp, "--x", "50",    "--y", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Pdfseal(args);
  }

  // Puts a seal image on page 2; a signed seal needs "--p12" in extra.
  RunResult Stamp(std::vector<std::string> extra = {}) {
    ScopedEnv env("PDFSEAL_PASSWORD", "pw");
    std::vector<std::string> args{"stamp", pdf, "--image", kSealBmp, "--page", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Pdfseal(args);
  }
  // Reads the file again each time, so successive patches chain onto the latest revision.
  void AppendPatch(const std::function<Patch(const Signed&)>& build) {
    Signed s(pdf);
    WriteFile(pdf, s.bytes + Append(s, build(s)));
  }

  TempDir dir;
  std::string pdf, p12;
};

class Attack : public SignedFile, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(Attack, IsNamedAndRefused) {
  ASSERT_EQ(Sign().exitCode, 0);
  Signed s(pdf);
  // Read after signing, so the update's /Prev is the signature's revision.
  const std::string update = Append(s, GetParam().build(s));
  WriteFile(pdf, s.bytes + update);
  // qpdf reads the attacked file as a whole: the update is what a reader would show.
  if (HaveTool("qpdf")) {
    RunResult q = test::Run({"qpdf", "--check", pdf});
    // qpdf must accept the update as a well-formed file; otherwise a refusal would prove nothing.
    EXPECT_EQ(q.exitCode, 0) << q.out << q.err << update;
  }
  RunResult v = Pdfseal({"verify", "--json", pdf});
  // Exit code 1 is the refusal.
  EXPECT_EQ(v.exitCode, 1) << v.out << v.err;
  // The signature value still checks, yet the signature as a whole is not ok.
  EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['valid'], d['signatures'][0]['ok']"),
            "True False");
  EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['modifications']['level']"), GetParam().level)
      << v.out;
  EXPECT_EQ(JsonQuery(v.out, "any(c['role'].startswith('" + std::string(GetParam().role) +
                                 "') for c in d['signatures'][0]['modifications']['changes'])"),
            "True")
      << v.out;
}

INSTANTIATE_TEST_SUITE_P(AfterSigning, Attack, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// What may follow a signature: seals and other signatures; under a certification what its
// permission allows, where a seal counts as an annotation.
struct FollowUp {
  const char* name;
  bool certify;
  std::function<void(SignedFile&)> then;
  // The expected exit code of verify after the follow-up.
  int exitCode;
  const char* level;  // of signature 1
};

class After : public SignedFile, public ::testing::WithParamInterface<FollowUp> {};

// Each follow-up runs after the first signature, which is a certification when certify is set.
const FollowUp kFollowUps[] = {
    // The seal itself carries no signature value, so it is not valid; the signature is.
    {"UnsignedSeal", false, [](SignedFile& f) { ASSERT_EQ(f.Stamp().exitCode, 0); }, 1,
     "signatures and seals"},
    {"SignedSeal", false,
     [](SignedFile& f) {
       ASSERT_EQ(f.Stamp({"--p12", f.p12}).exitCode, 0);
     },
     0, "signatures and seals"},
    {"SecondSignature", false,
     [](SignedFile& f) {
       // A second signature in its own field on page 2.
       ASSERT_EQ(f.Sign({"--page", "2", "--field", "Second"}).exitCode, 0);
     },
     0, "signatures and seals"},
    {"CertificationThenSignature", true,
     [](SignedFile& f) {
       ASSERT_EQ(f.Sign({"--page", "2", "--field", "Second"}).exitCode, 0);
     },
     0, "signatures and seals"},
    {"CertificationThenSignedSeal", true,
     [](SignedFile& f) {
       // pdfseal refuses this write unless forced; the verdict must still catch it.
       ASSERT_EQ(f.Stamp({"--p12", f.p12, "--force"}).exitCode, 0);
     },
     1, "signatures and seals"},
    {"CertificationThenAnnotation", true,
     [](SignedFile& f) {
       // Reuses the annotation update from kAttacks; an unknown name would append an empty update.
       f.AppendPatch([](const Signed& s) {
         for (const AttackCase& c : kAttacks)
           if (std::string(c.name) == "OpaqueFreeTextOverThePage") return c.build(s);
         return Patch{};
       });
     },
     1, "annotations"},
};

// Verify reads the file once for all its signatures; each must keep the verdict it gets alone.
// The third signature's Contents padding is covered by the fourth only, and a broken range of the
// last signature leaves the earlier ones valid.
struct ManySignaturesCase {
  const char* name;
  // Edits the raw bytes in place, given each signature's byte ranges in load order.
  std::function<void(std::string& bytes, const std::vector<engine::ByteRanges>& ranges)> change;
  // Python list text of each signature's flag, in the order verify prints them.
  const char* valid;
  const char* intact;
  const char* problems;
};

class ManySignatures : public SignedFile,
                       public ::testing::WithParamInterface<ManySignaturesCase> {};

const ManySignaturesCase kManySignatures[] = {
    {"Unchanged", [](std::string&, const std::vector<engine::ByteRanges>&) {},
     "[True, True, True, True]", "[True, True, True, True]", "['', '', '', '']"},
    {"PaddingOfThirdChanged",
     [](std::string& bytes, const std::vector<engine::ByteRanges>& r) {
       // The second range of the third signature starts right after the '>' that closes its
       // /Contents. One byte earlier is the last hex digit, which is padding there.
       const size_t lastHexDigit = size_t(r[2][1].first) - 2;
       ASSERT_EQ(bytes[lastHexDigit], '0');
       bytes[lastHexDigit] = '1';
     },
     "[True, True, True, False]", "[True, True, True, False]",
     "['', '', '', 'digest mismatch: the signed bytes do not have the digest the signature "
     "carries']"},
    {"LastRangeBroken",
     [](std::string& bytes, const std::vector<engine::ByteRanges>& r) {
       // The last number of the last /ByteRange, made longer than the file in the same width.
       const std::string length = std::to_string(r[3][1].second);
       // The search runs backwards from the ']' of the last /ByteRange to the last number that
       // equals the length.
       const size_t at = bytes.rfind(" " + length, bytes.find(']', bytes.rfind("/ByteRange")));
       ASSERT_NE(at, std::string::npos);
       // Each digit becomes '9', keeping the same width, so no other byte in the file moves.
       bytes.replace(at + 1, length.size(), std::string(length.size(), '9'));
     },
     "[True, True, True, False]", "[True, True, True, False]",
     "['', '', '', 'a byte range reaches past the end of the file']"},
};

TEST_P(ManySignatures, EachKeepsItsOwnVerdict) {
  // Four signatures in turn, alternating between page 1 and page 2; each appends a revision over
  // the previous ones.
  ASSERT_EQ(Sign().exitCode, 0);
  ASSERT_EQ(Sign({"--page", "2", "--field", "Second"}).exitCode, 0);
  ASSERT_EQ(Sign({"--field", "Third"}).exitCode, 0);
  ASSERT_EQ(Sign({"--page", "2", "--field", "Fourth"}).exitCode, 0);
  std::vector<engine::ByteRanges> ranges;
  {
    auto file = platform::File::Open(pdf, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    for (const engine::TElPDFSignature* sig : doc.LoadedSignatures())
      ranges.push_back(sig->byteRanges);
  }
  ASSERT_EQ(ranges.size(), 4u);
  std::string bytes = ReadFile(pdf);
  GetParam().change(bytes, ranges);
  WriteFile(pdf, bytes);

  RunResult v = Pdfseal({"verify", "--json", pdf});
  // Only the unchanged file may exit 0.
  EXPECT_EQ(v.exitCode, std::string(GetParam().name) == "Unchanged" ? 0 : 1) << v.out << v.err;
  EXPECT_EQ(JsonQuery(v.out, "[s['valid'] for s in d['signatures']]"), GetParam().valid);
  EXPECT_EQ(JsonQuery(v.out, "[s['intact'] for s in d['signatures']]"), GetParam().intact);
  EXPECT_EQ(JsonQuery(v.out, "[s['problem'] for s in d['signatures']]"), GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(Verify, ManySignatures, ::testing::ValuesIn(kManySignatures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(After, VerdictFollowsWhatIsAllowed) {
  ASSERT_EQ(GetParam().certify ? Sign({"--certify"}).exitCode : Sign().exitCode, 0);
  GetParam().then(*this);
  RunResult v = Pdfseal({"verify", "--json", pdf});
  EXPECT_EQ(v.exitCode, GetParam().exitCode) << v.out << v.err;
  EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['modifications']['level']"), GetParam().level)
      << v.out;
  // A certification reports 2 here; an ordinary signature reports 0.
  EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['certification']"),
            GetParam().certify ? "2" : "0");
}

INSTANTIATE_TEST_SUITE_P(Signed, After, ::testing::ValuesIn(kFollowUps),
                         [](const auto& info) { return std::string(info.param.name); });

// What may follow a signed seal: signatures and other seals, whose form entries (/DA with /DR)
// change nothing a page shows unless a text field takes its look from the form.
struct AfterSealCase {
  const char* name;
  // The fixture's file after all steps: the seal and whatever follows it.
  std::function<void(SignedFile&)> build;  // ends with the seal's file as verify sees it
  const char* sealLevel;
  // Python text "True" or "False".
  const char* changedAfterSealing;
};

// A text field listed in the form, with or without an appearance string of its own.
Patch AddTextField(const Signed& s, bool ownAppearance) {
  // The catalog's /AcroForm must be a reference: the number after its 9 characters is parsed.
  const int form =
      std::stoi(s.texts.at(s.catalog).substr(s.texts.at(s.catalog).find("/AcroForm") + 9));
  const int field = s.size;
  std::string fields = s.texts.at(form);
  // The new field goes first in the form's /Fields array, which must be written inline.
  fields.insert(fields.find('[', fields.find("/Fields")) + 1, std::to_string(field) + " 0 R ");
  return Patch{{{field,
                 "<< /FT /Tx /T (Amount) /Type /Annot /Subtype /Widget /Rect [72 600 300 "
                 "620] /V (100) " +
                     std::string(ownAppearance ? "/DA (/Helv 10 Tf 0 g) " : "") + ">>"},
                {form, fields}}};
}

// The form's /DA turned into white text.
Patch WhiteFormText(const Signed& s) {
  const int form =
      std::stoi(s.texts.at(s.catalog).substr(s.texts.at(s.catalog).find("/AcroForm") + 9));
  std::string text = s.texts.at(form);
  // The form must already have a literal /DA. It is replaced up to its first ')' with white-fill
  // text.
  const size_t at = text.find("/DA (");
  text.replace(at, text.find(')', at) + 1 - at, "/DA (/Helv 12 Tf 1 1 1 rg)");
  return Patch{{{form, text}}};
}

Patch FreeTextOverThePage(const Signed& s) {
  for (const AttackCase& c : kAttacks)
    if (std::string(c.name) == "OpaqueFreeTextOverThePage") return c.build(s);
  return Patch{};
}

// In each case the seal is signed with the test key, so its own verdict is "valid".
const AfterSealCase kAfterSeal[] = {
    {"Signature",
     [](SignedFile& f) {
       ASSERT_EQ(f.Stamp({"--p12", f.p12}).exitCode, 0);
       ASSERT_EQ(f.Sign().exitCode, 0);
     },
     "signatures and seals", "False"},
    {"SignatureThenAnnotation",
     [](SignedFile& f) {
       ASSERT_EQ(f.Stamp({"--p12", f.p12}).exitCode, 0);
       ASSERT_EQ(f.Sign().exitCode, 0);
       f.AppendPatch(FreeTextOverThePage);
     },
     "annotations", "True"},
    {"FormTextTurnedWhiteWhereAFieldUsesIt",
     [](SignedFile& f) {
       ASSERT_EQ(f.Sign().exitCode, 0);
       f.AppendPatch([](const Signed& s) { return AddTextField(s, false); });
       ASSERT_EQ(f.Stamp({"--p12", f.p12}).exitCode, 0);
       // Sealed after the field was added; the later change turns that field's text white.
       f.AppendPatch(WhiteFormText);
     },
     "other changes", "True"},
    {"FormTextTurnedWhiteWhereNoFieldUsesIt",
     [](SignedFile& f) {
       ASSERT_EQ(f.Sign().exitCode, 0);
       f.AppendPatch([](const Signed& s) { return AddTextField(s, true); });
       ASSERT_EQ(f.Stamp({"--p12", f.p12}).exitCode, 0);
       // The field has its own /DA, so the form's new /DA changes nothing the page shows.
       f.AppendPatch(WhiteFormText);
     },
     "signatures and seals", "False"},
};

class AfterSeal : public SignedFile, public ::testing::WithParamInterface<AfterSealCase> {};

TEST_P(AfterSeal, SealVerdictFollowsWhatIsAllowed) {
  GetParam().build(*this);
  // An ASSERT inside build only leaves the lambda, so the fixture stops here on a fatal failure.
  if (HasFatalFailure()) return;
  if (HaveTool("qpdf")) {
    RunResult q = test::Run({"qpdf", "--check", pdf});
    EXPECT_EQ(q.exitCode, 0) << q.out << q.err;
  }
  RunResult v = Pdfseal({"verify", "--json", pdf});
  // Exactly one seal, and its own verdict is valid.
  EXPECT_EQ(JsonQuery(v.out, "len(d['seals']), d['seals'][0]['verdict']"), "1 valid") << v.out;
  EXPECT_EQ(JsonQuery(v.out, "d['seals'][0]['modifications']['level']"), GetParam().sealLevel)
      << v.out;
  EXPECT_EQ(JsonQuery(v.out, "d['seals'][0]['changedAfterSealing']"),
            GetParam().changedAfterSealing);
  // The exit code follows every verdict; a signature after the seal leaves nothing to refuse.
  const std::string allOk = JsonQuery(v.out, "all(s['ok'] for s in d['signatures'] + d['seals'])");
  // The exit code must agree with the ok flag of every signature and every seal.
  EXPECT_EQ(v.exitCode, allOk == "True" ? 0 : 1) << v.out;
  if (std::string(GetParam().name) == "Signature") {
    EXPECT_EQ(allOk, "True") << v.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sealed, AfterSeal, ::testing::ValuesIn(kAfterSeal),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seal::test
