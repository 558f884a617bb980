#include "workbench/store_signer.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/certificate.h"
#include "winsupport/win.h"
#include "workbench/outside_dlls.h"

namespace seal::workbench {
namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

std::string SystemError(const char* operation) {
  return std::string(operation) + ": error 0x" + [] {
    char code[16];
    snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(GetLastError()));
    return std::string(code);
  }();
}

// The key of a "My" certificate, used where it lives: asked for each signature, never exported.
class TStoreKeySigner : public engine::ExternalSigner {
 public:
  TStoreKeySigner(PCCERT_CONTEXT certificate, std::string pin)
      : m_certificate(CertDuplicateCertificateContext(certificate)), m_pin(std::move(pin)) {}
  ~TStoreKeySigner() override {
    SecureZeroMemory(m_pin.data(), m_pin.size());
    CertFreeCertificateContext(m_certificate);
  }
  TStoreKeySigner(const TStoreKeySigner&) = delete;
  TStoreKeySigner& operator=(const TStoreKeySigner&) = delete;

  std::string SignDigest(engine::DigestAlgorithm algorithm, std::string_view digest) override {
    if (algorithm != engine::DigestAlgorithm::SHA1 && algorithm != engine::DigestAlgorithm::SHA256)
      throw engine::EElPDFError("Unsupported digest algorithm");
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    DWORD keySpec = 0;
    BOOL mustFree = FALSE;
    if (!CryptAcquireCertificatePrivateKey(m_certificate, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG,
                                           nullptr, &handle, &keySpec, &mustFree))
      throw engine::EElPDFError(SystemError("CryptAcquireCertificatePrivateKey"));
    std::string signature;
    try {
      signature = keySpec == CERT_NCRYPT_KEY_SPEC ? SignNcrypt(handle, algorithm, digest)
                                                  : SignCryptoApi(handle, algorithm, digest);
    } catch (...) {
      Release(handle, keySpec, mustFree);
      throw;
    }
    Release(handle, keySpec, mustFree);
    return signature;
  }

 private:
  static void Release(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle, DWORD keySpec, BOOL mustFree) {
    if (!mustFree) return;
    if (keySpec == CERT_NCRYPT_KEY_SPEC)
      NCryptFreeObject(handle);
    else
      CryptReleaseContext(handle, 0);
  }

  std::string SignNcrypt(NCRYPT_KEY_HANDLE key, engine::DigestAlgorithm algorithm,
                         std::string_view digest) const {
    if (!m_pin.empty()) {
      std::wstring pin = win::Wide(m_pin);
      const SECURITY_STATUS set =
          NCryptSetProperty(key, NCRYPT_PIN_PROPERTY, reinterpret_cast<PBYTE>(pin.data()),
                            static_cast<DWORD>((pin.size() + 1) * sizeof(wchar_t)), 0);
      SecureZeroMemory(pin.data(), pin.size() * sizeof(wchar_t));
      if (set != ERROR_SUCCESS) throw engine::EElPDFError("NCryptSetProperty: PIN refused");
    }
    BCRYPT_PKCS1_PADDING_INFO padding{algorithm == engine::DigestAlgorithm::SHA1
                                          ? BCRYPT_SHA1_ALGORITHM
                                          : BCRYPT_SHA256_ALGORITHM};
    auto* data = reinterpret_cast<PBYTE>(const_cast<char*>(digest.data()));
    DWORD size = 0;
    if (NCryptSignHash(key, &padding, data, static_cast<DWORD>(digest.size()), nullptr, 0, &size,
                       BCRYPT_PAD_PKCS1) != ERROR_SUCCESS)
      throw engine::EElPDFError("NCryptSignHash: the key gives no signature");
    std::string signature(size, '\0');
    if (NCryptSignHash(key, &padding, data, static_cast<DWORD>(digest.size()),
                       reinterpret_cast<PBYTE>(signature.data()), size, &size,
                       BCRYPT_PAD_PKCS1) != ERROR_SUCCESS)
      throw engine::EElPDFError("NCryptSignHash: the key gives no signature");
    signature.resize(size);
    return signature;
  }

  std::string SignCryptoApi(HCRYPTPROV provider, engine::DigestAlgorithm algorithm,
                            std::string_view digest) const {
    if (!m_pin.empty()) {
      // Both PINs: the exchange key may be the one that signs.
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(m_pin.c_str()),
                        0);
      CryptSetProvParam(provider, PP_KEYEXCHANGE_PIN, reinterpret_cast<const BYTE*>(m_pin.c_str()),
                        0);
    }
    const ALG_ID hashAlgorithm =
        algorithm == engine::DigestAlgorithm::SHA1 ? CALG_SHA1 : CALG_SHA_256;
    for (DWORD keySpec : {DWORD(AT_SIGNATURE), DWORD(AT_KEYEXCHANGE)}) {
      HCRYPTHASH hash = 0;
      if (!CryptCreateHash(provider, hashAlgorithm, 0, 0, &hash))
        throw engine::EElPDFError(SystemError("CryptCreateHash"));
      std::string signature;
      DWORD size = 0;
      if (CryptSetHashParam(hash, HP_HASHVAL, reinterpret_cast<const BYTE*>(digest.data()), 0) &&
          CryptSignHashW(hash, keySpec, nullptr, 0, nullptr, &size)) {
        signature.resize(size);
        if (CryptSignHashW(hash, keySpec, nullptr, 0, reinterpret_cast<BYTE*>(signature.data()),
                           &size))
          signature.resize(size);
        else
          signature.clear();
      }
      CryptDestroyHash(hash);
      if (!signature.empty()) {
        // CryptoAPI writes the value least significant byte first.
        std::reverse(signature.begin(), signature.end());
        return signature;
      }
    }
    throw engine::EElPDFError(SystemError("CryptSignHash"));
  }

  PCCERT_CONTEXT m_certificate;
  std::string m_pin;
};

struct TKeyProvider {
  std::string name;
  DWORD keySpec = 0;
};

bool KeyProvider(PCCERT_CONTEXT certificate, TKeyProvider& out) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return false;
  std::vector<BYTE> buffer(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                         &size))
    return false;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  out.name = info->pwszProvName ? win::Ansi(info->pwszProvName) : std::string();
  out.keySpec = info->dwKeySpec;
  return true;
}

// The PEM block of the key when the file holds several blocks (the certificate usually first).
std::string_view PrivateKeyPart(std::string_view bytes) {
  for (size_t at = bytes.find("-----BEGIN "); at != std::string_view::npos;
       at = bytes.find("-----BEGIN ", at + 1)) {
    const size_t end = bytes.find("-----", at + 11);
    if (end != std::string_view::npos &&
        bytes.substr(at, end - at).find("PRIVATE KEY") != std::string_view::npos)
      return bytes.substr(at);
  }
  return bytes;
}

}  // namespace

bool ProviderNameMatches(const std::string& keyProvider, const std::string& wanted) {
  if (keyProvider.empty() || wanted.empty()) return false;
  const std::string a = Lowered(keyProvider), b = Lowered(wanted);
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

bool AddMyStoreSigner(engine::CertificateStore& store, const std::string& providerName,
                      const std::string& pin, std::string& signerName) {
  HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"My");
  if (my == nullptr) return false;
  PCCERT_CONTEXT chosen = nullptr;
  // Signature keys first; any key only when no signature key matches.
  for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
    for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(my, c)) != nullptr;) {
      TKeyProvider provider;
      if (!KeyProvider(c, provider)) continue;
      if (pass == 0 && provider.keySpec != AT_SIGNATURE) continue;
      if (ProviderNameMatches(provider.name, providerName)) {
        chosen = c;  // the enumeration stops here, so c stays ours
        break;
      }
    }
  }
  bool added = false;
  if (chosen != nullptr) {
    const std::string der(reinterpret_cast<const char*>(chosen->pbCertEncoded),
                          chosen->cbCertEncoded);
    try {
      store.Add(engine::LoadCertificate(der), std::make_shared<TStoreKeySigner>(chosen, pin));
      signerName = engine::DescribeCertificate(der).commonName;
      added = true;
    } catch (const engine::EElPDFError&) {
      // Not an RSA certificate: the store cannot sign with it.
    }
    CertFreeCertificateContext(chosen);
  }
  CertCloseStore(my, 0);
  return added;
}

std::string ReadStorePin(TOutsideDlls& dlls, const TWorkbenchConfig& config) {
  DWORD size = 0;
  constexpr wchar_t kKey[] = L"SOFTWARE\\VQT\\For Office V1.0";
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"UserPin", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"UserPin", RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS)
    return {};
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (text.empty()) return {};
  auto pin = dlls.FolioDecrypt(win::Ansi(text), config.FolioKey1, config.FolioKey2);
  if (!pin.Reached() || pin.result != 0) return {};
  return pin.value;
}

bool LoadCertificateFile(engine::CertificateStore& store, const std::string& bytes,
                         const std::string& password, std::string& signerName) {
  engine::CertificateStore loaded;
  try {
    loaded.LoadPkcs12(bytes, password);
  } catch (const engine::EElPDFError&) {
    // Not a PKCS#12 file (or a wrong password): a certificate with its key in PEM or DER.
    loaded.Clear();
    try {
      engine::CertificatePtr certificate = engine::LoadCertificate(bytes);
      engine::KeyPtr key;
      try {
        key = engine::LoadPrivateKey(PrivateKeyPart(bytes), password);
      } catch (const engine::EElPDFError&) {
        // A certificate alone: there is nothing to sign with.
      }
      if (key)
        loaded.Add(std::move(certificate), std::move(key));
      else
        loaded.Add(std::move(certificate));
    } catch (const engine::EElPDFError&) {
      return false;
    }
  }
  const int signer = loaded.SigningIndex();
  if (signer < 0) return false;
  signerName = engine::DescribeCertificate(loaded.Der(size_t(signer))).commonName;
  store = std::move(loaded);
  return true;
}

}  // namespace seal::workbench
