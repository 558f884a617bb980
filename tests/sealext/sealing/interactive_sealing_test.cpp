// A seal prepared from the key and finished into the working file: the picture, its size and
// place, the "My" store key that signs it, and every refusal leaving the file as it was.
#include <gtest/gtest.h>

#include <functional>

#include "bmp_fixture.h"
#include "sealing_fixture.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

using Strings = std::vector<std::string>;

bool Exists(const std::string& path) {
  return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The helper thread is started before BeforeShow because preparation blocks in the modal seal
// chooser on this thread; the helper finds that dialog and posts OK, and it is joined only once
// preparation has returned.
TEST_F(SealingTest, UnitSealChosenOnTheKeySignsWithTheStoreKey) {
  std::thread chooser = AnswerSealChooser(GetCurrentThreadId(), true);
  const int32_t prepared = form->BeforeShow(1, 0);
  chooser.join();
  ASSERT_EQ(prepared, 0) << testing::PrintToString(ui->messages);
  // The prepared picture is the key's seal.bmp byte for byte, and its resolution is taken from
  // that bitmap (96 dpi here).
  EXPECT_EQ(ReadFile(form->SealImage), unitPicture);
  EXPECT_EQ(form->SealImageDpiX, 96);
  EXPECT_EQ(form->SealImageDpiY, 96);

  // The reader's dx, dy give way to the picture's own size: 60 x 40 px at 96 dpi.
  form->FinishSign(100, 700, 1, 1, 1);
  EXPECT_TRUE(ui->Silent()) << testing::PrintToString(ui->errors);
  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_TRUE(seals[0].valid);
  EXPECT_EQ(seals[0].operationKind, 1);
  EXPECT_EQ(seals[0].signer, SignerName());
  // Traced: 60 px at 96 dpi is 45 pt and 40 px is 30 pt, so x runs 100 to 145 and y runs from 700
  // − 30 = 670 up to 700. The y passed to FinishSign is the seal's top edge.
  EXPECT_EQ(Rects(), Strings{"100 670 145 700"});
  EXPECT_TRUE(form->OperationSucceeded);
  EXPECT_FALSE(form->Busy);
  // A successful finish deletes the prepared picture from the temp folder.
  EXPECT_FALSE(Exists(form->SealImage));
  EXPECT_EQ(form->SealsAdded, 1);
  KeepFor("unit.pdf");
}

TEST_F(SealingTest, PersonalSignatureByCodeThenNoMarksOverSignatures) {
  // With SealCode set, preparation takes the seal with that code straight from the key, so no
  // chooser is shown and no answering thread is needed.
  form->SealCode = "P001";
  ASSERT_EQ(form->BeforeShow(2, 0), 0);
  EXPECT_EQ(form->SealImageDpiX, 150);
  // Traced: 50 px at 150 dpi is 50 × 72 / 150 = 24 pt and 25 px is 12 pt, so the seal spans 200 to
  // 224 across and 388 to 400 down from the top edge.
  form->FinishSign(200, 400, 0, 0, 1);
  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_TRUE(seals[0].valid);
  EXPECT_EQ(seals[0].operationKind, 2);
  EXPECT_EQ(Rects(), Strings{"200 388 224 400"});  // 50 x 25 px at 150 dpi

  // A watermark or barcode would break the signature: refused before any dialog.
  EXPECT_EQ(form->BeforeShow(4, 0), -1);
  // The boxes are expected in call order: sign type 4 gets the watermark refusal and type 9 the
  // barcode refusal.
  EXPECT_EQ(form->BeforeShow(9, 0), -1);
  EXPECT_EQ(ui->boxes, (Strings{win::Ansi(L"提示|已经存在数字签名，不允许添加水印。"),
                                win::Ansi(L"提示|已经存在数字签名，不允许添加二维条码。")}));
}

TEST_F(SealingTest, StraddleSealCutAcrossTenPages) {
  ui->straddle = workbench::TStraddleChoice{1, 3, 0};
  form->SealCode = "U001";
  ASSERT_EQ(form->BeforeShow(3, 0), 0);
  form->FinishSign(0, 500, 0, 0, 1);
  EXPECT_TRUE(ui->Silent()) << testing::PrintToString(ui->errors);
  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 10u);
  for (const auto& seal : seals) {
    EXPECT_TRUE(seal.valid);
    EXPECT_EQ(seal.operationKind, 3);
  }
  // Groups of 3, 3 and 4 pages: strips of 20 px (15 pt), then 15 px (11 pt), on the right edge.
  const Strings rects = Rects();
  ASSERT_EQ(rects.size(), 10u);
  // The unit picture is 60 px wide. Split over 3 pages that is 20 px, or 15 pt, so the strip
  // starts at 595 − 15 = 580. Over the last group of 4 pages it is 15 px, 11.25 pt rounded to 11,
  // so it starts at 584. The height stays 30 pt, from 470 to 500.
  EXPECT_EQ(rects[0], "580 470 595 500");
  EXPECT_EQ(rects[9], "584 470 595 500");
  // Ten signatures are written, but they count as one added seal.
  EXPECT_EQ(form->SealsAdded, 1);
  KeepFor("straddle.pdf");
}

TEST_F(SealingTest, MultiPageSealOnTheChosenPages) {
  // The page list "1,10,2," ends in a comma and is given out of order; it still yields exactly
  // three seals.
  ui->multiPage = workbench::TMultiPageChoice{1, "1,10,2,"};
  form->SealCode = "U001";
  ASSERT_EQ(form->BeforeShow(8, 0), 0);
  form->FinishSign(300, 500, 0, 0, 1);
  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 3u);
  // Sign type 8 is recorded as operation kind 9 in each signature it writes.
  for (const auto& seal : seals) EXPECT_TRUE(seal.valid && seal.operationKind == 9);
  EXPECT_EQ(Rects(), Strings(3, "300 470 345 500"));
  KeepFor("multipage.pdf");
}

TEST_F(SealingTest, PreparationRefusalsWriteNothing) {
  const std::string emptyKey = FullPath(dir.File("empty"));
  // An existing but empty folder stands for a key that holds no seals.
  std::filesystem::create_directory(emptyKey);
  struct Case {
    const char* name;
    std::function<void(SealingTest&)> arrange;
    int32_t signType;
    bool chooser;  // the chooser is shown and cancelled
    Strings messages;
  };
  const std::string failed = win::Ansi(L"\r\n获取电子印章失败！\r\n错误信息：\r\n");
  const Case cases[] = {
      {"no seal on the key",
       [&](SealingTest&) { UseSoftKey(emptyKey, kTestProvider); },
       1,
       false,
       {win::Ansi(L"\r\n请先插入包含电子印章的 USBKey。")}},
      {"chooser cancelled", [](SealingTest&) {}, 1, true, {}},
      {"code not on the key", [](SealingTest& t) { t.form->SealCode = "X999"; }, 2, false, {}},
      {"picture not a bitmap",
       [](SealingTest& t) {
         // The picture holds only a GIF header, so it replaces seal 1's bitmap with something that
         // is not a BMP.
         AddSoftSeal(t.keyFolder, 1, "U001", 1, "GIF89a", t.key->CertificateDer());
         t.form->SealCode = "U001";
       },
       1,
       false,
       {failed + "Unsupported image type"}},
      {"straddle dialog cancelled", [](SealingTest&) {}, 3, false, {}},
      {"unknown sign type", [](SealingTest&) {}, 10, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui->messages.clear();
    form->SealCode.clear();
    // The key settings and seal 1 are restored before every case, so a case's arrange step, such
    // as the GIF picture, does not carry over into the next case.
    UseSoftKey(keyFolder, kTestProvider);
    AddSoftSeal(keyFolder, 1, "U001", 1, unitPicture, key->CertificateDer());
    c.arrange(*this);
    std::thread chooser;
    if (c.chooser) chooser = AnswerSealChooser(GetCurrentThreadId(), false);
    EXPECT_EQ(form->BeforeShow(c.signType, 0), -1);
    // A default-constructed std::thread is not joinable, and destroying a joinable one terminates
    // the process, so the thread is joined only when it was started.
    if (chooser.joinable()) chooser.join();
    EXPECT_EQ(ui->messages, c.messages);
    EXPECT_FALSE(Exists(form->SealImage));
  }
  // This checks the working file once, after all six refusals.
  EXPECT_TRUE(Unchanged());
}

TEST_F(SealingTest, FinishRefusalsLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(SealingTest&)> arrange;
    std::string message;  // the message window's text; an error box otherwise
  };
  const std::string unexpected = win::Ansi(L"\r\n由于意外错误，盖章无法继续。错误信息如下：\r\n");
  const Case cases[] = {
      {"key of another provider",
       [](SealingTest& t) { UseSoftKey(t.keyFolder, "Other Vendor CSP"); }, ""},
      {"no provider named", [](SealingTest& t) { UseSoftKey(t.keyFolder, ""); },
       win::Ansi(L"获取签名证书失败, 无法进行数字签名。")},
      {"picture gone", [](SealingTest& t) { DeleteFileW(win::Wide(t.form->SealImage).c_str()); },
       unexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored each time because two of the cases change the provider.
    UseSoftKey(keyFolder, kTestProvider);
    ui->messages.clear();
    ui->errors.clear();
    form->SealCode = "U001";
    // Preparation runs before arrange, so "picture gone" deletes a picture that really exists.
    ASSERT_EQ(form->BeforeShow(1, 0), 0);
    c.arrange(*this);
    // Cleared so the check below reflects this finish and not an earlier success.
    form->OperationSucceeded = false;
    form->FinishSign(100, 700, 0, 0, 1);
    EXPECT_FALSE(form->OperationSucceeded);
    if (c.message.empty()) {
      EXPECT_EQ(ui->errors.size(), 1u);
      EXPECT_TRUE(ui->messages.empty());
    } else {
      ASSERT_EQ(ui->messages.size(), 1u);
      // Only the prefix is compared, because the error detail follows it.
      EXPECT_EQ(ui->messages[0].substr(0, c.message.size()), c.message);
    }
    EXPECT_FALSE(Exists(form->SealImage));
    EXPECT_TRUE(Unchanged());
  }
}

TEST_F(SealingTest, StraddlePastTheLastPageSignsNothing) {
  // The reader counts more pages than the file has: the strips for pages 11 and 12 have nowhere
  // to go, so none is written.
  form->PageCount = 12;
  ui->straddle = workbench::TStraddleChoice{1, 3, 0};
  form->SealCode = "U001";
  ASSERT_EQ(form->BeforeShow(3, 0), 0);
  form->FinishSign(0, 500, 0, 0, 1);
  EXPECT_EQ(ui->errors, Strings{"Page index out of bounds"});
  EXPECT_FALSE(form->OperationSucceeded);
  // Even the eight strips that did have a page are not kept, and the file stays byte-identical.
  EXPECT_TRUE(Unchanged());
}

}  // namespace
}  // namespace seal::test
