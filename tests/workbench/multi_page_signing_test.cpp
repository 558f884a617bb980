// Straddle and multi-page seals written into a document by the workbench: one PDF signature per
// strip or page, all in one save, and the file as it was after any failure. With
// SEAL_MULTIPAGE_OUT set the signed documents are left there for the Linux side to judge.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "engine/document.h"
#include "engine/security_handler.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace seal::workbench {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class RecordingUi : public TWorkbenchUi {
 public:
  int ShowMessage(const std::string& text, int) override {
    messages.push_back(text);
    return kResultYes;
  }
  void ShowError(const std::string& failure) override { errors.push_back(failure); }
  std::vector<std::string> messages, errors;
};

// Pages of 595 x 842 points; rotate turns every page.
std::string Document(int pages, int rotate = 0, const std::string& trailerExtra = {}) {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>"};
  for (int i = 0; i < pages; ++i)
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Rotate " +
                      std::to_string(rotate) + ">>");
  return test::PdfFromObjects(objects, trailerExtra);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rect arrays of the widgets the update added, in file order.
std::vector<std::string> Rects(const std::string& pdf) {
  std::vector<std::string> rects;
  const std::regex rect(R"(/Rect\s*\[([^\]]*)\])");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), rect), end; it != end; ++it) {
    std::string r = (*it)[1];
    r = std::regex_replace(r, std::regex(R"(\s+)"), " ");
    r = std::regex_replace(r, std::regex(R"(^ | $)"), "");
    rects.push_back(r);
  }
  return rects;
}

class MultiPageSigning : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* name : {"temp", "windows", "host"}) fs::create_directory(dir.Path() / name);
    folders.TempFolder = Folder("temp") + "\\";
    folders.WindowsFolder = Folder("windows");
    folders.HostFolder = Folder("host");
    form.reset();  // one workbench per process
    form = std::make_unique<TfrmPDF>(folders);
    auto recording = std::make_unique<RecordingUi>();
    ui = recording.get();
    form->SetUi(std::move(recording));
    handler.CertStorage() = test::TestStore();
  }
  void TearDown() override { form.reset(); }
  std::string Folder(const std::string& name) const {
    return fs::path(dir.File(name)).make_preferred().string();
  }
  // Opens a document of the given bytes as the working file, with a 120 x 96 seal at 96 dpi.
  void Load(const std::string& pdf, int pageCount) {
    path = Folder("doc.pdf");
    WriteFile(path, pdf);
    form->LoadPDF(path);
    ASSERT_EQ(form->ErrorStatic, 0);
    WriteFile(form->SealImage, test::MakeBmp24(120, 96, 96, [](int x, int y) {
                return test::Color{uint8_t(x * 2), uint8_t(y * 2), 0};
              }));
    form->SealImageDpiX = form->SealImageDpiY = 96;
    form->PageCount = pageCount;
    form->SealX = 300;
    form->SealY = 500;
  }
  // The signatures of the working file, each validated.
  int ValidSignatures() {
    auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file);
    int valid = 0;
    for (const engine::TElPDFSignature* s : doc.LoadedSignatures()) valid += doc.Validate(*s);
    EXPECT_EQ(valid, int(doc.LoadedSignatures().size()));
    return valid;
  }
  void Keep(const std::string& name) {
    if (const char* out = std::getenv("SEAL_MULTIPAGE_OUT"))
      fs::copy_file(path, fs::path(out) / name, fs::copy_options::overwrite_existing);
  }

  test::TempDir dir;
  TWorkbenchFolders folders;
  std::unique_ptr<TfrmPDF> form;
  RecordingUi* ui = nullptr;
  engine::TElPDFPublicKeySecurityHandler handler;
  std::string path;
};

TEST_F(MultiPageSigning, StraddleSealOverTenPagesThreePerSealInOneSave) {
  Load(Document(10), 10);
  form->PagesPerSeal = 3;
  form->SealLayout = 0;
  const std::string before = ReadFile(path);
  ASSERT_TRUE(form->SignStraddle(handler));
  EXPECT_TRUE(ui->errors.empty() && ui->messages.empty());
  EXPECT_EQ(form->SealsAdded, 1);
  const std::string after = ReadFile(path);
  EXPECT_EQ(after.compare(0, before.size(), before), 0);  // appended
  EXPECT_EQ(Count(after, "%%EOF"), Count(before, "%%EOF") + 1);
  EXPECT_EQ(Count(after, "/VQTType 3"), 10);
  EXPECT_EQ(ValidSignatures(), 10);
  // Strips 40 px (30 pt) wide in the first two groups, 30 px (23 pt) in the last; seal 72 pt
  // high, on the right edge of each page with its top at SealY.
  const std::vector<std::string> rects = Rects(after);
  ASSERT_EQ(rects.size(), 10u);
  EXPECT_EQ(rects[0], "565 428 595 500");
  EXPECT_EQ(rects[9], "572 428 595 500");
  // No strip picture is left behind.
  for (const auto& entry : fs::directory_iterator(form->PagePath))
    EXPECT_EQ(entry.path().string().find(".vqt.bmp") == std::string::npos ||
                  fs::equivalent(entry.path(), form->SealImage),
              true)
        << entry.path();
  Keep("straddle.pdf");
}

TEST_F(MultiPageSigning, StraddleStripsFollowTheRotatedPageEdge) {
  Load(Document(4, 90), 4);
  form->PageRotate = 90;
  form->PagesPerSeal = 2;
  form->SealLayout = 2;  // pages 2 and 4
  ASSERT_TRUE(form->SignStraddle(handler));
  const std::vector<std::string> rects = Rects(ReadFile(path));
  ASSERT_EQ(rects.size(), 2u);
  // x SealX, y PH - strip width (45 pt); the engine turns the box with the page.
  EXPECT_EQ(rects[0], "300 797 372 842");
  EXPECT_EQ(ValidSignatures(), 2);
}

TEST_F(MultiPageSigning, MultiPageSealOnAListOfPages) {
  Load(Document(12), 12);
  form->SealPageList = "1,10,2,";
  ASSERT_TRUE(form->SignMultiPage(handler));
  EXPECT_TRUE(ui->errors.empty());
  EXPECT_EQ(form->SealsAdded, 1);
  const std::string after = ReadFile(path);
  EXPECT_EQ(Count(after, "%%EOF"), 2);
  EXPECT_EQ(Count(after, "/VQTType 9"), 3);
  const std::vector<std::string> rects = Rects(after);
  ASSERT_EQ(rects.size(), 3u);
  for (const std::string& r : rects) EXPECT_EQ(r, "300 428 390 500");  // 90 x 72 pt
  EXPECT_EQ(ValidSignatures(), 3);
  Keep("multipage.pdf");
}

TEST_F(MultiPageSigning, MultiPageSealWithoutListSealsEveryPage) {
  Load(Document(3), 3);
  ASSERT_TRUE(form->SignMultiPage(handler));
  EXPECT_EQ(ValidSignatures(), 3);
}

// Each failure is shown the way its Part says, and the working file keeps its bytes.
TEST_F(MultiPageSigning, FailuresLeaveTheWorkingFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(MultiPageSigning&)> arrange;
    bool straddle;
    bool message;  // shown in the message window, else as an error box
  } cases[] = {
      {"encrypted",
       [](MultiPageSigning& t) {
         t.Load(Document(4, 0,
                         "/Encrypt<</Filter/Standard/V 1/R 2/P -4/O<00>/U<00>>>"
                         "/ID[<01><01>]"),
                4);
       },
       true, true},
      {"encrypted, multi-page",
       [](MultiPageSigning& t) {
         t.Load(Document(4, 0,
                         "/Encrypt<</Filter/Standard/V 1/R 2/P -4/O<00>/U<00>>>"
                         "/ID[<01><01>]"),
                4);
       },
       false, true},
      {"seal picture not a bitmap",
       [](MultiPageSigning& t) {
         t.Load(Document(4), 4);
         WriteFile(t.form->SealImage, "not a picture");
       },
       true, false},
      {"no seal picture",
       [](MultiPageSigning& t) {
         t.Load(Document(4), 4);
         fs::remove(t.form->SealImage);
       },
       false, false},
      {"certificate without key",
       [](MultiPageSigning& t) {
         t.Load(Document(4), 4);
         t.handler.CertStorage().Clear();
         t.handler.CertStorage().Add(engine::LoadCertificate(test::TestSigner().certificateDer));
       },
       false, false},
      {"empty store",
       [](MultiPageSigning& t) {
         t.Load(Document(4), 4);
         t.handler.CertStorage().Clear();
       },
       true, false},
      {"reader counts more pages than the file has",
       [](MultiPageSigning& t) { t.Load(Document(4), 6); }, true, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(*this);
    form->PagesPerSeal = 2;
    const std::string before = ReadFile(path);
    EXPECT_FALSE(c.straddle ? form->SignStraddle(handler) : form->SignMultiPage(handler));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(form->SealsAdded, 0);
    if (c.message) {
      ASSERT_EQ(ui->messages.size(), 1u);
      EXPECT_EQ(ui->messages[0], win::Ansi(L"当前文档已加密,无法进行电子签章。"));
    } else {
      EXPECT_EQ(ui->errors.size(), 1u);
    }
  }
}

TEST_F(MultiPageSigning, TooFewPagesForOneStraddleSealSignNothing) {
  Load(Document(3), 3);
  form->PagesPerSeal = 4;
  const std::string before = ReadFile(path);
  EXPECT_FALSE(form->SignStraddle(handler));
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(ui->errors.empty() && ui->messages.empty());
}

}  // namespace
}  // namespace seal::workbench
