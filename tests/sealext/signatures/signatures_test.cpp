// Verification, removal, the seal list and the signature count of the workbench, on signed
// working files, with the seal middleware and VQTSignData.dll of the stand-ins.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/document.h"
#include "outside_setup.h"
#include "platform/file.h"
#include "sign_as.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;
using workbench::msInformation;
using workbench::msQuestion;
using workbench::TfrmPDF;
using workbench::TSealListAction;
using workbench::TSealListEntry;

// The texts of VQTSignData.dll's details dialog, by control.
constexpr int kInfoSigner = 101, kInfoReason = 102, kInfoTime = 103, kInfoLocation = 104,
              kInfoValidity = 105;

const std::string kNoSeals = win::Ansi(L"当前文档中不存在电子签章。");
const std::string kIntact = win::Ansi(L"自应用本签名以来, 文档未被篡改。");
const std::string kTampered = win::Ansi(L"自应用本签名以来, 文档已经被篡改。");
const std::string kStraddleRefused = win::Ansi(L"\r\n骑缝章暂不支持撤销功能！");
const std::string kSignerUtf8 = "\xe5\xbc\xa0\xe4\xb8\x89";  // 张三
// As the ANSI code page carries it (the suite's texts need 936; other pages give '?').
const std::wstring kUnavailable = win::Wide(win::Ansi(L"不可用"));
const std::wstring kSigningTime = L"2024-05-06 07:08:09";  // what SignPdf writes

using Message = std::pair<std::string, int>;
using Messages = std::vector<Message>;

std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[512] = L"";
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// What VQTSignData.dll's details dialog showed; empty when it never appeared.
struct TSignInfo {
  bool shown = false;
  std::wstring signer, reason, time, location, validity;
};

// Runs show() while a helper thread reads the details dialog and closes it; during() runs on
// the helper while the dialog is open.
TSignInfo WithSignInfo(const std::function<void()>& show,
                       const std::function<void()>& during = {}) {
  TSignInfo info;
  std::thread answer = AnswerDialog(
      L"签名信息",
      [&](HWND dialog) {
        info = {true,
                ControlText(dialog, kInfoSigner),
                ControlText(dialog, kInfoReason),
                ControlText(dialog, kInfoTime),
                ControlText(dialog, kInfoLocation),
                ControlText(dialog, kInfoValidity)};
        if (during) during();
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      },
      info.shown);
  show();
  answer.join();
  return info;
}

// Flips one byte of the binary comment line after the header: covered by every signature,
// meaningless to a parser.
void TamperCoveredBytes(const std::string& path) {
  std::string bytes = ReadFile(path);
  bytes[10] ^= 0x01;
  WriteFile(path, bytes);
}

// Appends an update whose trailer says the file is encrypted.
void MarkEncrypted(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TPDFFile pdf;
  pdf.Open(file);
  auto encrypt = std::make_unique<engine::TPDFDictionary>();
  encrypt->SetName("Filter", "Standard");
  encrypt->SetInt("V", 1);
  encrypt->SetInt("R", 2);
  encrypt->SetInt("P", -4);
  encrypt->SetString("O", std::string(32, '\0'), true);
  encrypt->SetString("U", std::string(32, '\0'), true);
  pdf.Trailer().Set("Encrypt", std::move(encrypt));
  pdf.MarkChanged(pdf.Trailer().Find("Root")->As<engine::TPDFRef>()->Resolve());
  pdf.SaveIncremental();
}

std::vector<std::string> FieldNames(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Quick);
  std::vector<std::string> names;
  for (const auto* signature : doc.LoadedSignatures()) names.push_back(signature->fieldName);
  doc.Close(false);
  return names;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  return names;
}

class SignatureOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    Key();
    for (const char* name : {"temp", "windows", "host"}) fs::create_directory(dir.Path() / name);
    folders.TempFolder = WinPath(dir.File("temp")) + "\\";
    folders.WindowsFolder = WinPath(dir.File("windows"));
    folders.HostFolder = WinPath(dir.File("host"));
    form = std::make_unique<TfrmPDF>(folders);
    auto recording = std::make_unique<RecordingUi>();
    ui = recording.get();
    form->SetUi(std::move(recording));
    document = WinPath(dir.File("document.pdf"));
    CopySample(document);
  }

  // Signature1: PKCS#7 by a seal of the key; Signature2: RSA-SHA1 by another seal of the key.
  void SignTwice() {
    SignPdf(document, SignAs(1, kSignerUtf8));
    SignPdf(document, SignAs(0, "Li Si", 1));
  }
  void Load() {
    form->LoadPDF(document);
    ASSERT_EQ(form->ErrorStatic, 0);
    form->SourceFileName = "document.pdf";
  }
  bool NothingShown() const {
    return ui->messages.empty() && ui->errors.empty() && ui->boxes.empty() && ui->sealLists.empty();
  }

  TempDir dir;
  workbench::TWorkbenchFolders folders;
  std::unique_ptr<TfrmPDF> form;
  RecordingUi* ui = nullptr;
  std::string document;
};

TEST_F(SignatureOperations, VerifiesTheFieldNamedWithoutViewingCertificates) {
  SignTwice();
  Load();
  const struct {
    const char* field;
    bool intact, tampered;
  } cases[] = {
      {"Signature1", true, false},
      {"Signature2", true, false},
      {"Signature3", false, false},  // no such field: false, and nothing said
      {"signature1", false, false},  // names compare exactly
  };
  for (const auto& c : cases) EXPECT_EQ(form->VerifySignature(c.field, false), c.intact) << c.field;
  TamperCoveredBytes(document);
  for (const auto& c : cases)
    EXPECT_EQ(form->VerifySignature(c.field, false), c.tampered) << c.field;
  EXPECT_TRUE(NothingShown());
}

TEST_F(SignatureOperations, ViewingCertificatesShowsTheVerdictAndReturnsFalse) {
  SignTwice();
  Load();
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered" : "intact");
    if (tampered) TamperCoveredBytes(document);
    ui->messages.clear();

    // RSA-SHA1: the verdict in the message window.
    EXPECT_FALSE(form->VerifySignature("Signature2", true));
    EXPECT_EQ(ui->messages, (Messages{tampered ? Message{kTampered, msQuestion}
                                               : Message{kIntact, msInformation}}));

    // PKCS#7: the details by VQTSignData.dll, from a contents file in the page folder that is
    // gone afterwards.
    bool result = true;
    std::vector<std::string> during;
    const TSignInfo info = WithSignInfo([&] { result = form->VerifySignature("Signature1", true); },
                                        [&] { during = FilesIn(form->PagePath); });
    EXPECT_FALSE(result);
    ASSERT_TRUE(info.shown);
    EXPECT_EQ(info.signer, win::Wide(win::Ansi(L"张三")));  // from UTF-8 to the ANSI code page
    EXPECT_EQ(info.reason, kUnavailable);
    EXPECT_EQ(info.time, kSigningTime);
    EXPECT_EQ(info.location, kUnavailable);
    EXPECT_EQ(info.validity, tampered ? L"签名无效" : L"签名有效");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].ends_with(".vqt.dat")) << during[0];
    EXPECT_TRUE(FilesIn(form->PagePath).empty());
    EXPECT_TRUE(ui->errors.empty());
  }
}

TEST_F(SignatureOperations, UnsignedFileGetsOnlyTheNoSealsMessage) {
  Load();
  const std::string before = ReadFile(document);
  const struct {
    const char* what;
    std::function<void()> run;
  } operations[] = {
      {"verify", [&] { EXPECT_FALSE(form->VerifySignature("Signature1", false)); }},
      {"verify viewing", [&] { EXPECT_FALSE(form->VerifySignature("Signature1", true)); }},
      {"list", [&] { form->ShowSealList(-1); }},
      {"delete", [&] { form->DeleteSign("Signature1"); }},
  };
  for (const auto& operation : operations) {
    ui->messages.clear();
    operation.run();
    EXPECT_EQ(ui->messages, (Messages{{kNoSeals, msInformation}})) << operation.what;
  }
  EXPECT_TRUE(ui->errors.empty());
  EXPECT_TRUE(ui->sealLists.empty());
  EXPECT_EQ(ReadFile(document), before);
}

TEST_F(SignatureOperations, SealListHoldsEverySignatureOnlyForPageMinusOne) {
  SignTwice();
  SignPdf(document, SignAs(1, "Wang Wu", 2));
  TamperCoveredBytes(document);
  SignPdf(document, SignAs(0, ""));  // after the change
  Load();
  for (const int page : {0, 1, -2}) form->ShowSealList(page);
  form->ReadOnly = true;
  form->ShowSealList(-1);
  EXPECT_TRUE(NothingShown());

  form->ReadOnly = false;
  form->ShowSealList(-1);
  ASSERT_EQ(ui->sealLists.size(), 1u);
  const std::vector<TSealListEntry>& list = ui->sealLists[0];
  ASSERT_EQ(list.size(), 4u);
  const struct {
    const char* field;
    std::string signer;
    bool valid;
    int form;
    char contentsTag;  // DER: a PKCS#7 SEQUENCE, or the OCTET STRING of an RSA value
  } expected[] = {
      {"Signature1", kSignerUtf8, false, 1, 0x30},
      {"Signature2", "Li Si", false, 0, 0x04},
      {"Signature3", "Wang Wu", false, 1, 0x30},
      {"Signature4", "Not specified", true, 0, 0x04},  // the engine's name for none
  };
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].field);
    EXPECT_EQ(list[i].fieldName, expected[i].field);
    EXPECT_EQ(list[i].signerName, expected[i].signer);
    EXPECT_EQ(list[i].timeText, win::Ansi(kSigningTime));
    EXPECT_EQ(list[i].valid, expected[i].valid);
    EXPECT_EQ(list[i].form, expected[i].form);
    ASSERT_FALSE(list[i].contents.empty());
    EXPECT_EQ(list[i].contents[0], expected[i].contentsTag);
  }
  EXPECT_TRUE(ui->messages.empty());
}

TEST_F(SignatureOperations, DoubleClickShowsTheDetailsOfTheRow) {
  SignTwice();
  Load();
  // The two signatures made after the change cover it.
  TamperCoveredBytes(document);
  SignPdf(document, SignAs(0, "Wang Wu"));
  SignPdf(document, SignAs(1, "Zhao Liu"));
  TSignInfo info;
  std::vector<std::string> during;
  ui->onSealList = [&](const std::vector<TSealListEntry>& list, const TSealListAction& action) {
    ASSERT_EQ(list.size(), 4u);
    action(list[1]);  // RSA-SHA1, broken by the change
    action(list[2]);  // RSA-SHA1, made after it
    info = WithSignInfo([&] { action(list[3]); }, [&] { during = FilesIn(form->PagePath); });
  };
  form->ShowSealList(-1);
  EXPECT_EQ(ui->messages, (Messages{{kTampered, msQuestion}, {kIntact, msInformation}}));
  ASSERT_TRUE(info.shown);
  EXPECT_EQ(info.signer, L"Zhao Liu");
  EXPECT_EQ(info.reason, kUnavailable);
  EXPECT_EQ(info.time, kSigningTime);
  EXPECT_EQ(info.location, kUnavailable);
  EXPECT_EQ(info.validity, L"签名有效");
  // "Signed.dat" in the page folder, not in the reader's current folder; gone afterwards.
  EXPECT_EQ(during, std::vector<std::string>{"Signed.dat"});
  EXPECT_FALSE(fs::exists("Signed.dat"));
  EXPECT_TRUE(FilesIn(form->PagePath).empty());
  EXPECT_TRUE(ui->errors.empty());
}

TEST_F(SignatureOperations, SignatureCountIsZeroForEncryptedUnsignedOrUnreadableFiles) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    int count;
  } cases[] = {
      {"unsigned", [] {}, 0},
      {"signed twice", [&] { SignTwice(); }, 2},
      {"encrypted",
       [&] {
         SignTwice();
         MarkEncrypted(document);
       },
       0},
      {"not a PDF", [&] { WriteFile(document, "%PDF-1.4\nnothing else"); }, 0},
      {"gone", [&] { fs::remove(document); }, 0},
  };
  for (const auto& c : cases) {
    fs::remove(document);
    CopySample(document);
    c.prepare();
    form->LoadPDF(document);
    EXPECT_EQ(form->SignatureCount(), c.count) << c.what;
  }
  form->CacheFile.clear();
  EXPECT_EQ(form->SignatureCount(), 0) << "no document";
  EXPECT_TRUE(NothingShown());
}

class SignatureRemoval : public SignatureOperations {
 protected:
  void SetUp() override {
    SignatureOperations::SetUp();
    SignTwice();
    Load();
  }
};

TEST_F(SignatureRemoval, AuthorisedRemovalAppendsOneUpdate) {
  const std::string before = ReadFile(document);
  form->DeleteSign("Signature1");
  EXPECT_TRUE(NothingShown());
  const std::string after = ReadFile(document);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(FieldNames(document), std::vector<std::string>{"Signature2"});
  EXPECT_EQ(form->SealsAdded, -1);
  EXPECT_TRUE(form->VerifySignature("Signature2", false));
  // The contents and certificate files are gone again.
  EXPECT_TRUE(FilesIn(form->PagePath).empty());

  // An RSA-SHA1 signature carries no PKCS#7 value to take the certificate from, so no key
  // holder can be authorised to remove it.
  const std::string kept = ReadFile(document);
  form->DeleteSign("Signature2");
  EXPECT_EQ(ReadFile(document), kept);
  EXPECT_EQ(form->SealsAdded, -1);
  EXPECT_TRUE(NothingShown());
}

TEST_F(SignatureRemoval, RefusedOrUnauthorisedRemovalChangesNothing) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    const char* field;
    Messages messages;
  } cases[] = {
      {"straddle seal",
       [&] { SignPdf(document, SignAs(1, "Zhao Liu", 0, 3)); },
       "Signature3",
       {{kStraddleRefused, msInformation}}},
      {"signer not on the key",
       [&] { SignPdf(document, SignAs(1, "Wang Wu", 2)); },
       "Signature4",
       {}},
      {"no such field", [] {}, "Signature9", {}},
      {"no document", [&] { form->Close(); }, "Signature1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    ui->messages.clear();
    const std::string before = ReadFile(document);
    form->DeleteSign(c.field);
    EXPECT_EQ(ReadFile(document), before);
    EXPECT_EQ(ui->messages, c.messages);
    EXPECT_TRUE(ui->errors.empty());
    EXPECT_EQ(form->SealsAdded, 0);
  }
}

TEST_F(SignatureRemoval, FailedSaveLeavesTheFileAsItWas) {
  // The removal's update fails part-way: its first bytes reach the file, the rest do not.
  const size_t contentsSize = [&] {
    auto file = platform::File::Open(document, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Quick);
    return doc.LoadedSignatures()[0]->contents.size();
  }();
  const std::wstring path = win::Wide(document);
  win::UniqueFile holder;
  const struct {
    const char* what;
    std::function<bool()> prepare;  // false: this system cannot make the failure
    std::function<void()> restore;
    const char* failure;
  } cases[] = {
      {"read-only",
       [&] {
         SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
         // Wine keeps the attribute as Unix permissions, which do not stop the superuser.
         return !win::UniqueFile(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
       },
       [&] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }, "Cannot open file"},
      {"held by another writer",
       [&] {
         holder.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
         return bool(holder);
       },
       [&] { holder.Reset(); }, "Cannot open file"},
      // The contents file goes through the same writer first.
      {"write fails",
       [&] {
         platform::InjectWriteFailureAfter(int64_t(contentsSize) + 100);
         return true;
       },
       [] { platform::InjectWriteFailureAfter(-1); }, "Cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui->errors.clear();
    const std::string before = ReadFile(document);
    if (!c.prepare()) {
      c.restore();
      std::printf("skipped \"%s\": this system cannot make the failure\n", c.what);
      continue;
    }
    form->DeleteSign("Signature1");
    c.restore();
    EXPECT_EQ(ReadFile(document), before);
    ASSERT_EQ(ui->errors.size(), 1u);
    EXPECT_TRUE(ui->errors[0].starts_with(c.failure)) << ui->errors[0];
    EXPECT_EQ(form->SealsAdded, 0);
    EXPECT_TRUE(ui->messages.empty());
  }
  // Nothing was left half-done: the removal still works afterwards.
  form->DeleteSign("Signature1");
  EXPECT_EQ(FieldNames(document), std::vector<std::string>{"Signature2"});
}

}  // namespace
}  // namespace seal::test
