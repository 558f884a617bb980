// Signing with a key of the current user's "My" store: the key stays with its provider.
#include "workbench/store_signer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/certificate.h"
#include "engine/security_handler.h"
#include "outside_setup.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/outside_dlls.h"

namespace seal::test {
namespace {

using workbench::AddMyStoreSigner;

// A test identity's certificate common name, the name the loaders are expected to report.
std::string CommonName(int identity) {
  return engine::DescribeCertificate(TestSigner(identity).certificateDer).commonName;
}

// A CMS signature made through the store verifies with the certificate it embeds.
std::string SignAndVerify(engine::CertificateStore store) {
  engine::TElPDFPublicKeySecurityHandler handler;
  // The store is moved into the handler, so the caller gives it up.
  handler.CertStorage() = std::move(store);
  engine::Hasher hasher(engine::DigestAlgorithm::SHA1);
  hasher.Update("covered bytes");
  const std::string value = handler.SignDigest(hasher.Finish());
  const auto verified = engine::VerifyDetachedCms(value, "covered bytes");
  EXPECT_TRUE(verified.valid);
  // The signers hold certificate DER, since callers compare the result with a test certificate's
  // DER.
  return verified.signers.empty() ? std::string() : verified.signers.front();
}

TEST(StoreSignerTest, ProviderNameMatching) {
  struct Case {
    const char* key;
    const char* wanted;
    bool matches;
  };
  // Matching ignores case and works either way round: the wanted text may be a fragment of the
  // key's provider name or contain it. An empty name on either side never matches.
  for (const Case& c : {
           Case{"Microsoft Strong Cryptographic Provider",
                "MICROSOFT STRONG CRYPTOGRAPHIC PROVIDER", true},
           Case{"Microsoft Strong Cryptographic Provider", "strong crypto", true},
           Case{"Microsoft Strong Cryptographic Provider",
                "Vendor: Microsoft Strong Cryptographic Provider (x64)", true},
           Case{"Microsoft Strong Cryptographic Provider", "Other Vendor CSP", false},
           Case{"Microsoft Strong Cryptographic Provider", "", false},
           Case{"", "Microsoft", false},
       }) {
    EXPECT_EQ(workbench::ProviderNameMatches(c.key, c.wanted), c.matches) << c.wanted;
  }
  // No match at all: nothing is added.
  Key();
  engine::CertificateStore store;
  std::string name = "unchanged";
  EXPECT_FALSE(AddMyStoreSigner(store, "Other Vendor CSP", {}, name));
  EXPECT_EQ(store.Count(), 0u);
  // On failure both the store and the name are left untouched.
  EXPECT_EQ(name, "unchanged");
}

TEST(StoreSignerTest, PinComesFromTheRegistryThroughFolioDecrypt) {
  Key();
  RecordingUi ui;
  workbench::TOutsideDlls dlls(ui);
  workbench::TWorkbenchConfig config;
  config.FolioKey1 = "key one";
  config.FolioKey2 = "key two";
  constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\VQT\\For Office V1.0";
  // Starting with no stored pin, an absent registry value reads as an empty pin.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"UserPin");
  EXPECT_EQ(workbench::ReadStorePin(dlls, config), "");

  // Standard input gives the pin and then the two folio keys; ReadStorePin returns the pin only
  // while config holds those same two keys.
  const RunResult stored = test::Run({Key().binFolder + "\\VqtFolioEncrypt.exe", "--store"},
                                     "246810\nkey one\nkey two\n");
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_EQ(workbench::ReadStorePin(dlls, config), "246810");
  config.FolioKey2 = "other";
  // With one key changed the pin reads as empty, and no message, box or error is shown.
  EXPECT_EQ(workbench::ReadStorePin(dlls, config), "");
  EXPECT_TRUE(ui.messages.empty() && ui.boxes.empty() && ui.errors.empty());
  // Removing the value again lets later runs start from no pin.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"UserPin");
}

TEST(StoreSignerTest, CertificateFilesOfServerSeals) {
  TempDir dir;
  WriteTestPkcs12(dir.File("seal.p12"), "pw", 2);
  const std::string pfx = ReadFile(dir.File("seal.p12"));
  // A PEM text with the certificate followed by its RSA private key.
  const std::string pem = Pem("CERTIFICATE", TestSigner(2).certificateDer) +
                          Pem("RSA PRIVATE KEY", TestSigner(2).privateKeyDer);
  struct Case {
    const char* what;
    std::string bytes, password;
    bool loaded;
  };
  for (const Case& c : {Case{"pfx", pfx, "pw", true}, Case{"pem", pem, "", true},
                        Case{"pfx, wrong password", pfx, "no", false},
                        Case{"certificate without key", TestSigner(2).certificateDer, "", false},
                        Case{"garbage", "GIF89a", "", false}}) {
    // Each case starts from a store holding identity 0, so the check shows whether loading
    // replaced it.
    engine::CertificateStore store = TestStore(0);
    std::string name = "unchanged";
    EXPECT_EQ(workbench::LoadCertificateFile(store, c.bytes, c.password, name), c.loaded) << c.what;
    if (c.loaded) {
      EXPECT_EQ(name, CommonName(2)) << c.what;
      // A loaded file replaces the signer: the signature carries identity 2's certificate.
      EXPECT_TRUE(SignAndVerify(std::move(store)) == TestSigner(2).certificateDer) << c.what;
    } else {
      EXPECT_EQ(name, "unchanged") << c.what;
      // After a failed load the store still holds identity 0 at index 0.
      EXPECT_TRUE(store.Der(0) == TestSigner(0).certificateDer) << c.what;
    }
  }
}

}  // namespace
}  // namespace seal::test
