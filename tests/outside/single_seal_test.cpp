// One seal signed into the working file by the workbench, with a key of the "My" store or a
// certificate file; every failure leaves the file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "bmp_fixture.h"
#include "engine/certificate.h"
#include "engine/document.h"
#include "outside_setup.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace seal::test {
namespace {

// A lowercase fragment of the enhanced RSA and AES provider name that Key() gives VqtKeySetup.
constexpr char kProvider[] = "microsoft enhanced";

class SingleSealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key() comes first, so the seal key and the middleware registration exist before the
    // workbench looks for them.
    Key();
    auto recording = std::make_unique<RecordingUi>();
    // The workbench owns the UI, and the fixture keeps only a raw pointer, which stays valid as
    // long as workbench does.
    ui = recording.get();
    workbench.SetUi(std::move(recording));
    CopySample(dir.File("work.pdf"));
    WriteFile(dir.File("seal.bmp"), SolidBmp(60, 40, 96, {200, 0, 0}));
    workbench.CacheFile = WinPath(dir.File("work.pdf"));
    workbench.SealImage = WinPath(dir.File("seal.bmp"));
    // The seal goes on page 1 at (100, 300), 45 by 30, drawn from a 60 by 40 picture.
    workbench.SealX = 100;
    workbench.SealY = 300;
    workbench.SealWidth = 45;
    workbench.SealHeight = 30;
    workbench.SealPageNo = 1;
    // The untouched bytes, which every failing case must leave in place.
    before = ReadFile(dir.File("work.pdf"));
  }

  // The signer name of the one seal, after the engine validated it.
  std::string ValidSeal() {
    platform::File file = platform::File::Open(dir.File("work.pdf"), platform::OpenMode::ReadOnly);
    engine::TElPDFDocument document;
    document.Open(file);
    EXPECT_EQ(document.LoadedSignatures().size(), 1u);
    // Returning early keeps front() from running on an empty list after the expectation above has
    // already failed.
    if (document.LoadedSignatures().size() != 1) return {};
    const engine::TElPDFSignature& seal = *document.LoadedSignatures().front();
    EXPECT_TRUE(document.Validate(seal));
    EXPECT_EQ(seal.subFilter, "adbe.pkcs7.detached");
    EXPECT_EQ(seal.operationKind, 2);
    return seal.signerName;
  }

  workbench::TfrmPDF workbench;
  RecordingUi* ui = nullptr;
  TempDir dir;
  std::string before;
};

TEST_F(SingleSealTest, CertificateFileSignsInServerModes) {
  workbench.Config.SoftVer = 1;
  WriteTestPkcs12(dir.File("seal.pfx"), "pw", 2);
  ASSERT_TRUE(workbench.SignSingleSeal({}, 2, WinPath(dir.File("seal.pfx")), "pw"));
  // The certificate file holds test identity 2, so the engine must report that identity's common
  // name as signer.
  EXPECT_EQ(ValidSeal(), engine::DescribeCertificate(TestSigner(2).certificateDer).commonName);
  // For the judgement on the Linux side.
  if (const char* out = std::getenv("SEAL_SINGLE_SEAL_OUT"))
    WriteFile(out, ReadFile(dir.File("work.pdf")));
}

TEST_F(SingleSealTest, FailuresLeaveTheWorkingFileAsItWas) {
  // An unusable certificate file, shared by every failure case.
  WriteFile(dir.File("seal.pfx"), "not a certificate");
  std::string encrypted = BuildPdf(MinimalPdfTemplate());
  // Inserts an /Encrypt dictionary right after the /Root entry of a minimal PDF, so the document
  // reads as encrypted.
  const std::string root = "/Root 1 0 R";
  encrypted.replace(encrypted.find(root), root.size(),
                    root + "/Encrypt<</Filter/Standard/V 1/R 2/P -4/O<00>/U<00>>>/ID[<01><01>]");
  struct Case {
    const char* what;
    int softVer;
    std::string provider, document;
    std::wstring message;  // empty: an error box
  };
  // Each case writes its document fresh and clears the records; the call must then fail, keep the
  // bytes, add no seal and show exactly one error box or exactly one message.
  for (const Case& c :
       {Case{"no provider matches", 0, "No Such Provider", before, L""},
        Case{"certificate file unusable", 3, "", before, L"无法获取数字证书，电子签章失败。"},
        Case{"encrypted", 0, kProvider, encrypted, L"当前文档已加密, 无法进行电子签章。"}}) {
    WriteFile(dir.File("work.pdf"), c.document);
    ui->messages.clear();
    ui->errors.clear();
    workbench.Config.SoftVer = c.softVer;
    EXPECT_FALSE(workbench.SignSingleSeal(c.provider, 1, WinPath(dir.File("seal.pfx")), "pw"))
        << c.what;
    EXPECT_EQ(ReadFile(dir.File("work.pdf")), c.document) << c.what;
    EXPECT_EQ(workbench.SealsAdded, 0) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(ui->errors.size(), 1u) << c.what;
      EXPECT_TRUE(ui->messages.empty()) << c.what;
    } else {
      ASSERT_EQ(ui->messages.size(), 1u) << c.what;
      // The expected text is the wide literal converted to the ANSI code page, matching what
      // RecordingUi stored.
      EXPECT_EQ(ui->messages[0].first, win::Ansi(c.message.c_str())) << c.what;
      EXPECT_TRUE(ui->errors.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace seal::test
