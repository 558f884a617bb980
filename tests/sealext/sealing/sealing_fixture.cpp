/*
 * Gives each sealing test a fresh environment. That means its own PKCS#12 certificate loaded into
 * the "My" store, a soft key folder holding unit seal U001 and personal seal P001 that are signed
 * by that certificate, registry values pointing the workbench at the folder, and a ten-page PDF
 * loaded into a form that uses a recording UI. The certificate must exist before the seals,
 * because each seal.cer is its DER encoding. Afterwards the tests inspect the working file: Seals
 * reopens it with the engine and validates every signature, and Rects collects /Rect entries from
 * the bytes written past the original file. SetUpTestSuite registers the auxiliary DLL once for
 * the whole suite.
 */
#include "sealing_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "bmp_fixture.h"
#include "engine/certificate.h"
#include "engine/document.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_pki.h"
#include "thread_dialogs.h"
#include "winsupport/win.h"

namespace seal::test {

namespace fs = std::filesystem;

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD size = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // A return of MAX_PATH or more means the buffer was too small, and zero means the call failed;
  // both throw rather than return a truncated path.
  if (size == 0 || size >= MAX_PATH) throw std::runtime_error("bad path " + path);
  return full;
}

std::string OutsideBin() { return FullPath(SEAL_OUTSIDE_BIN); }

std::string TenPageDocument() {
  std::string kids;
  // The Kids array refers to objects 3 onward, so the page objects must follow the catalog and the
  // Pages object in exactly this order.
  for (int i = 0; i < kPages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(kPages) + ">>"};
  for (int i = 0; i < kPages; ++i)
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  return PdfFromObjects(objects);
}

void UseSoftKey(const std::string& folder, const std::string& provider) {
  constexpr wchar_t kSuiteKey[] = L"Software\\VQT\\For Office V1.0";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSuiteKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const auto set = [&](const wchar_t* name, const std::string& value) {
    // An empty value removes the registry value instead of storing an empty string, which is how a
    // test gets "no provider named".
    if (value.empty()) {
      RegDeleteValueW(key, name);
      return;
    }
    const std::wstring wide = win::Wide(value);
    // REG_SZ data is sized in bytes and includes the terminating null.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   DWORD((wide.size() + 1) * sizeof(wchar_t)));
  };
  set(L"SoftKeyFolder", folder);
  set(L"SoftKeyProvider", provider);
  RegCloseKey(key);
}

void AddSoftSeal(const std::string& folder, int n, const std::string& code, int type,
                 const std::string& picture, const std::string& certificate) {
  // Reusing a number overwrites that seal's files, which is how a test replaces seal 1.
  const fs::path seal = fs::path(folder) / std::to_string(n);
  fs::create_directories(seal);
  WriteFile((seal / "seal.txt").string(),
            "name=Seal " + code + "\r\ncode=" + code + "\r\ntype=" + std::to_string(type) + "\r\n");
  WriteFile((seal / "seal.bmp").string(), picture);
  WriteFile((seal / "seal.cer").string(), certificate);
}

std::thread AnswerSealChooser(DWORD thread, bool choose) {
  return std::thread([thread, choose] {
    // If no dialog with that title appears, nothing is posted. The answer is posted rather than
    // sent, because the dialog's modal loop runs on the waiting test thread.
    if (HWND dialog = WaitForDialog(thread, L"选择电子印章"))
      PostMessageW(dialog, WM_COMMAND, choose ? IDOK : IDCANCEL, 0);
  });
}

void SealingTest::SetUpTestSuite() {
  const std::string bin = OutsideBin();
  // The auxiliary DLLs are found on the search path, as beside the reader.
  SetDllDirectoryW(win::Wide(bin).c_str());
  // The /s switch keeps regsvr32 silent, and zero is its success exit code.
  ASSERT_EQ(RunWithoutPipes({"regsvr32", "/s", bin + "\\VqtMiddle.dll"}), 0);
}

void SealingTest::SetUp() {
  for (const char* name : {"temp", "windows", "key"}) fs::create_directory(dir.Path() / name);
  // A certificate of its own for each test: the store keeps what it knew of an earlier one with
  // the same encoding for the life of the process.
  static int identity = 10;
  WriteTestPkcs12(dir.File("seal.p12"), "test-password", identity++);
  key =
      std::make_unique<MyStoreKey>(ReadFile(dir.File("seal.p12")), "test-password", kTestProvider);

  // The store holds this test's key and no other of ours.
  ASSERT_EQ(MyStoreKey::CountInStore(), 1);
  keyFolder = FullPath(dir.File("key"));
  unitPicture = SolidBmp(60, 40, 96, {220, 0, 0});       // 45 x 30 pt
  personalPicture = SolidBmp(50, 25, 150, {0, 0, 200});  // 24 x 12 pt
  AddSoftSeal(keyFolder, 1, "U001", 1, unitPicture, key->CertificateDer());
  AddSoftSeal(keyFolder, 2, "P001", 2, personalPicture, key->CertificateDer());
  UseSoftKey(keyFolder, kTestProvider);

  workbench::TWorkbenchFolders folders;
  folders.TempFolder = FullPath(dir.File("temp")) + "\\";
  folders.WindowsFolder = FullPath(dir.File("windows"));
  folders.HostFolder = OutsideBin();
  form = std::make_unique<workbench::TfrmPDF>(folders);
  auto recording = std::make_unique<SealingUi>();
  ui = recording.get();
  form->SetUi(std::move(recording));

  document = FullPath(dir.File("work.pdf"));
  WriteFile(document, TenPageDocument());
  // The original bytes are kept so that Unchanged and Rects can compare against them.
  before = ReadFile(document);
  form->LoadPDF(document);
  ASSERT_EQ(form->ErrorStatic, 0);
  // Set explicitly so that a test can raise it past the real page count.
  form->PageCount = kPages;
}

void SealingTest::TearDown() {
  // What the workbench told the user explains most failures.
  if (HasFailure() && ui)
    std::cerr << "messages: " << testing::PrintToString(ui->messages)
              << "\nerrors: " << testing::PrintToString(ui->errors) << "\n";
  form.reset();
  key.reset();
}

std::vector<SealingTest::Seal> SealingTest::Seals() const {
  platform::File file = platform::File::Open(document, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument pdf;
  pdf.Open(file);
  std::vector<Seal> seals;
  for (const engine::TElPDFSignature* s : pdf.LoadedSignatures())
    seals.push_back({s->operationKind, pdf.Validate(*s), s->signerName});
  return seals;
}

std::vector<std::string> SealingTest::Rects() const {
  const std::string after = ReadFile(document);
  std::vector<std::string> rects;
  const std::regex rect(R"(/Rect\s*\[\s*([^\]]*?)\s*\])");
  // Matching begins past the original length, so only /Rect entries appended by sealing are
  // returned, in file order.
  for (std::sregex_iterator it(after.begin() + long(before.size()), after.end(), rect), end;
       it != end; ++it)
    rects.push_back(std::regex_replace(std::string((*it)[1]), std::regex(R"(\s+)"), " "));
  return rects;
}

std::string SealingTest::SignerName() const {
  return engine::DescribeCertificate(key->CertificateDer()).commonName;
}

void SealingTest::KeepFor(const std::string& name) const {
  // The file is copied out only when SEAL_SEALING_OUT is set, and an earlier copy is overwritten.
  if (const char* out = std::getenv("SEAL_SEALING_OUT"))
    fs::copy_file(document, fs::path(out) / name, fs::copy_options::overwrite_existing);
}

}  // namespace seal::test
