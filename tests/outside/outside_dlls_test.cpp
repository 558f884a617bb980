// The auxiliary outside DLLs through the workbench's loader, and the key set-up's import into
// the "My" store.
#include "workbench/outside_dlls.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <filesystem>
#include <memory>

#include "bmp_fixture.h"
#include "outside_setup.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"

// After the system headers, whose wincrypt.h names clash with these.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace seal::test {
namespace {

using workbench::TDllCall;
using workbench::TOutsideDlls;

// Detached PKCS#7 signature contents by identity, as a PDF signature carries them.
std::string SignatureContents(int identity) {
  // Signs the fixed text "signed bytes" with the identity's certificate and private key as a
  // detached, binary PKCS#7. It returns the DER bytes.
  const TestIdentity& signer = TestSigner(identity);
  // The d2i functions advance the pointer they are given, so separate pointer variables are passed
  // rather than the string data itself.
  const auto* certData = reinterpret_cast<const unsigned char*>(signer.certificateDer.data());
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &certData, static_cast<long>(signer.certificateDer.size())), &X509_free);
  const auto* keyData = reinterpret_cast<const unsigned char*>(signer.privateKeyDer.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_AutoPrivateKey(nullptr, &keyData, static_cast<long>(signer.privateKeyDer.size())),
      &EVP_PKEY_free);
  // A length of -1 makes the memory BIO take the string's length up to its terminator.
  std::unique_ptr<BIO, decltype(&BIO_free)> data(BIO_new_mem_buf("signed bytes", -1), &BIO_free);
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(
      PKCS7_sign(certificate.get(), key.get(), nullptr, data.get(), PKCS7_DETACHED | PKCS7_BINARY),
      &PKCS7_free);
  unsigned char* der = nullptr;
  // i2d_PKCS7 allocates the output buffer itself. It is copied into the string and then released
  // with OPENSSL_free.
  const int size = i2d_PKCS7(p7.get(), &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

class OutsideDllsTest : public ::testing::Test {
 protected:
  // Calling Key() first makes sure the software key is set up before any DLL call.
  void SetUp() override { Key(); }
  RecordingUi ui;
  // The loader reports its message boxes to the recording UI, so tests can inspect ui.boxes.
  TOutsideDlls dlls{ui};
  TempDir dir;
};

TEST_F(OutsideDllsTest, ProviderNameFindsTheSealKeyInTheMyStore) {
  const auto name = dlls.ReadCspName();
  // Reached means both the DLL and its function were found. Only then are result and value
  // meaningful.
  ASSERT_TRUE(name.Reached());
  EXPECT_EQ(name.result, 0);
  EXPECT_EQ(name.value, Key().provider);

  // The certificate of seal U001 is in "My" and its private key is a signature key of that
  // provider, reachable as the workbench's signing will reach it.
  const std::string& der = TestSigner(0).certificateDer;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"My");
  ASSERT_NE(store, nullptr);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(der.size()),
                       reinterpret_cast<BYTE*>(const_cast<char*>(der.data()))};
  PCCERT_CONTEXT certificate = nullptr;
  // The store is searched for a certificate equal to one built from the DER. The probe context is
  // freed once the search is done.
  PCCERT_CONTEXT probe = CertCreateCertificateContext(X509_ASN_ENCODING, blob.pbData, blob.cbData);
  ASSERT_NE(probe, nullptr);
  certificate =
      CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, probe, nullptr);
  CertFreeCertificateContext(probe);
  ASSERT_NE(certificate, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  BOOL mustFree = FALSE;
  // Acquires the private key the way signing does. The key must be a signature key of the
  // configured provider.
  ASSERT_TRUE(
      CryptAcquireCertificatePrivateKey(certificate, 0, nullptr, &key, &keySpec, &mustFree));
  EXPECT_EQ(keySpec, static_cast<DWORD>(AT_SIGNATURE));
  char provider[256] = "";
  DWORD size = sizeof provider;
  ASSERT_TRUE(CryptGetProvParam(key, PP_NAME, reinterpret_cast<BYTE*>(provider), &size, 0));
  EXPECT_EQ(std::string(provider), Key().provider);
  // The key signs.
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(key, CALG_SHA_256, 0, 0, &hash));
  ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("data"), 4, 0));
  DWORD signatureSize = 0;
  // With a null buffer this call only reports the signature length, which must be 256 bytes.
  EXPECT_TRUE(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, nullptr, &signatureSize));
  EXPECT_EQ(signatureSize, 256u);
  CryptDestroyHash(hash);
  // The provider handle is released only when the acquire call says the caller owns it.
  if (mustFree) CryptReleaseContext(key, 0);
  CertFreeCertificateContext(certificate);
  CertCloseStore(store, 0);
  // No private key material in the key folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Key().keyFolder))
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadFile(entry.path().string()).find(TestSigner(0).privateKeyDer),
                std::string::npos);
    }
}

// The set-up program refuses what would make a broken seal, and writes nothing then.
TEST_F(OutsideDllsTest, KeySetupRefusesBadInput) {
  // The PKCS#12 is protected by "right", while the password file first holds "wrong".
  const std::string pfx = dir.File("seal.p12"), bmp = dir.File("seal.bmp");
  const std::string password = dir.File("password.txt"), folder = WinPath(dir.File("key"));
  WriteTestPkcs12(pfx, "right", 2);
  WriteFile(password, "wrong\n");
  struct Case {
    const char* what;
    std::string picture;
  };
  for (const Case& c :
       {Case{"wrong password", SolidBmp(2, 2, 96, {1, 2, 3})}, Case{"not a bitmap", "GIF89a"}}) {
    // Before the second case the password is corrected, so only the picture is bad.
    if (std::string(c.what) == "not a bitmap") WriteFile(password, "right\n");
    WriteFile(bmp, c.picture);
    const RunResult result =
        test::Run({Key().binFolder + "\\VqtKeySetup.exe", "--pfx", WinPath(pfx), "--password-file",
                   WinPath(password), "--picture", WinPath(bmp), "--name", "X", "--code", "X001",
                   "--type", "1", "--folder", folder});
    // Each refusal exits with 1 and creates no key folder.
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.what;
  }
  // The configured key is untouched.
  EXPECT_EQ(dlls.ReadCspName().value, Key().provider);
}

TEST_F(OutsideDllsTest, GetCertWritesTheSignerCertificate) {
  const std::string contents = WinPath(dir.File("sign.dat"));
  const std::string certificate = WinPath(dir.File("sign.cer"));
  // Contents as the signature dictionary holds them: zero padding after the structure.
  WriteFile(contents, SignatureContents(1) + std::string(300, '\0'));
  const auto written = dlls.GetCert(contents, certificate);
  ASSERT_TRUE(written.Reached());
  EXPECT_TRUE(written.value);
  // The written file is identity 1's certificate, byte for byte.
  EXPECT_EQ(ReadFile(certificate), TestSigner(1).certificateDer);

  WriteFile(contents, "not a signature");
  // Text that is not a signature, and a missing contents file, give false without any message box.
  EXPECT_FALSE(dlls.GetCert(contents, WinPath(dir.File("other.cer"))).value);
  EXPECT_FALSE(dlls.GetCert(WinPath(dir.File("missing.dat")), certificate).value);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(OutsideDllsTest, ShowSignInfoShowsSignatureAndCertificate) {
  const std::string contents = WinPath(dir.File("sign.dat"));
  WriteFile(contents, SignatureContents(0));
  std::wstring signer, validity, subject, period;
  bool found = false;
  // ShowSignInfo blocks in its modal dialog. The answering thread reads the texts of controls 101,
  // 105, 106 and 108, then presses OK.
  std::thread answer = AnswerDialog(
      L"签名信息",
      [&](HWND dialog) {
        auto text = [dialog](int id) {
          wchar_t buffer[512] = L"";
          GetDlgItemTextW(dialog, id, buffer, 512);
          return std::wstring(buffer);
        };
        signer = text(101);
        validity = text(105);
        subject = text(106);
        period = text(108);
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      },
      found);
  const auto shown =
      dlls.ShowSignInfo(contents, "Alice", "reason", "2026-12-15 10:00:00", "office", true);
  answer.join();
  ASSERT_TRUE(found);
  EXPECT_TRUE(shown.Reached());
  EXPECT_TRUE(shown.value);
  EXPECT_EQ(signer, L"Alice");
  EXPECT_EQ(validity, L"签名有效");
  EXPECT_NE(subject.find(L"CN="), std::wstring::npos) << win::Ansi(subject);
  // 41 is two 19-character "YYYY-MM-DD HH:MM:SS" times plus the 3 characters of " - ".
  EXPECT_EQ(period.size(), 41u) << win::Ansi(period);  // two times and " - "
}

TEST_F(OutsideDllsTest, FolioDecryptReadsWhatTheToolEncrypted) {
  // The tool reads the pin and two keys as input lines and prints the encrypted text, which must
  // not contain the pin. Trailing line breaks are stripped first.
  const RunResult encrypted =
      test::Run({Key().binFolder + "\\VqtFolioEncrypt.exe"}, "123456\nkey one\nkey two\n");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  std::string text = encrypted.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text.find("123456"), std::string::npos);

  struct Case {
    std::string text, key1, key2;
    int result;
    std::string pin;
  };
  std::string damaged = text;
  // Flipping one character at index 10 damages the ciphertext while keeping its length.
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  // Correct keys give result 0 and the pin. Swapped keys and the damaged text give 2. The plain
  // pin and a 20-character prefix give 1. Every failure leaves the pin empty.
  for (const Case& c :
       {Case{text, "key one", "key two", 0, "123456"}, Case{text, "key two", "key one", 2, ""},
        Case{damaged, "key one", "key two", 2, ""}, Case{"123456", "key one", "key two", 1, ""},
        Case{text.substr(0, 20), "key one", "key two", 1, ""}}) {
    const auto pin = dlls.FolioDecrypt(c.text, c.key1, c.key2);
    ASSERT_TRUE(pin.Reached());
    EXPECT_EQ(pin.result, c.result) << c.text;
    EXPECT_EQ(pin.value, c.pin);
  }
}

TEST_F(OutsideDllsTest, UnzipContentUnpacksAZlibStream) {
  const std::string picture = SolidBmp(40, 30, 96, {10, 20, 30});
  // compressBound sizes the buffer for the worst case, and the buffer is cut back to the real
  // length after compress.
  uLongf size = compressBound(static_cast<uLong>(picture.size()));
  std::string packed(size, '\0');
  ASSERT_EQ(
      compress(reinterpret_cast<Bytef*>(packed.data()), &size,
               reinterpret_cast<const Bytef*>(picture.data()), static_cast<uLong>(picture.size())),
      Z_OK);
  packed.resize(size);

  const auto unpacked = dlls.UnzipContent(packed);
  ASSERT_TRUE(unpacked.Reached());
  EXPECT_EQ(unpacked.result, 0);
  EXPECT_EQ(unpacked.value, picture);
  // Half a stream and non-zlib bytes both give result 2 and an empty value.
  for (const std::string& bad : {packed.substr(0, packed.size() / 2), std::string("BM not zlib")}) {
    const auto failed = dlls.UnzipContent(bad);
    EXPECT_EQ(failed.result, 2);
    EXPECT_TRUE(failed.value.empty());
  }
}

// Missing DLLs and functions: a folder holding nothing, or the wrong DLL under each name.
TEST_F(OutsideDllsTest, MissingDllsAndFunctionsAreReported) {
  const std::string title = win::Ansi(L"提示");
  const std::string cspMissing = win::Ansi(L"缺少动态链接库'VqtPdfPublic.dll', 无法获取签名证书。");
  const std::string cspNoEntry =
      win::Ansi(L"动态链接库'VqtPdfPublic.dll'找不到函数入口'ZEPReadCspName'。");
  // The unzip DLL is copied under the other three names, and the real public DLL is copied under
  // the unzip name. Each name then loads but lacks the expected entry point.
  const std::string foreign = Key().binFolder + "\\UnZip.dll";
  const std::string impostors = WinPath(dir.File("impostors"));
  std::filesystem::create_directory(impostors);
  for (const char* name : {"VqtPdfPublic.dll", "VQTSignData.dll", "VqtFolioEncryption.dll"})
    ASSERT_TRUE(CopyFileA(foreign.c_str(), (impostors + "\\" + name).c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((Key().binFolder + "\\VqtPdfPublic.dll").c_str(),
                        (impostors + "\\UnZip.dll").c_str(), FALSE));
  const std::string empty = WinPath(dir.File("empty"));
  std::filesystem::create_directory(empty);

  // Restore puts the DLL search directory back to the bin folder at scope exit, even when an
  // ASSERT returns early.
  struct Restore {
    ~Restore() { SetDllDirectoryW(win::Wide(Key().binFolder).c_str()); }
  } restore;

  // From an empty folder all five calls report MissingDll. Only three boxes appear, in call order.
  SetDllDirectoryW(win::Wide(empty).c_str());
  EXPECT_EQ(dlls.ReadCspName().call, TDllCall::MissingDll);
  EXPECT_EQ(dlls.GetCert("a", "b").call, TDllCall::MissingDll);
  EXPECT_EQ(dlls.FolioDecrypt("x", "k", "k").call, TDllCall::MissingDll);
  // The caller's Parts say nothing is shown for these two.
  EXPECT_EQ(dlls.ShowSignInfo("a", "", "", "", "", true).call, TDllCall::MissingDll);
  EXPECT_EQ(dlls.UnzipContent("x").call, TDllCall::MissingDll);
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0], std::make_pair(title, cspMissing));
  EXPECT_EQ(ui.boxes[1].second, win::Ansi(L"缺少动态链接库'VQTSignData.dll'。"));
  EXPECT_EQ(ui.boxes[2].second, win::Ansi(L"缺少动态链接库'VqtFolioEncryption.dll'。"));

  ui.boxes.clear();
  // With the impostors, all five calls report MissingFunction and each shows a box naming the DLL
  // and the missing entry point. That includes ShowSignInfo and UnzipContent, which showed nothing
  // above.
  SetDllDirectoryW(win::Wide(impostors).c_str());
  EXPECT_EQ(dlls.ReadCspName().call, TDllCall::MissingFunction);
  EXPECT_EQ(dlls.GetCert("a", "b").call, TDllCall::MissingFunction);
  EXPECT_EQ(dlls.ShowSignInfo("a", "", "", "", "", true).call, TDllCall::MissingFunction);
  EXPECT_EQ(dlls.FolioDecrypt("x", "k", "k").call, TDllCall::MissingFunction);
  EXPECT_EQ(dlls.UnzipContent("x").call, TDllCall::MissingFunction);
  ASSERT_EQ(ui.boxes.size(), 5u);
  EXPECT_EQ(ui.boxes[0], std::make_pair(title, cspNoEntry));
  EXPECT_EQ(ui.boxes[4].second,
            win::Ansi(L"动态链接库'UnZip.dll'找不到函数入口'ZEPUnzipContent'。"));
}

}  // namespace
}  // namespace seal::test
