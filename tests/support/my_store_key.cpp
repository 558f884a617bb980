/*
 * Puts a PKCS#12 key pair where a CryptoAPI provider keeps it, for tests on Windows only. The
 * constructor first removes certificates that earlier runs left behind. It then reads the key and
 * certificate with OpenSSL, turns the RSA key into a PRIVATEKEYBLOB, and imports it into a new key
 * container named with kContainerPrefix and a GUID. Finally it adds the certificate to the current
 * user's My store, bound to that container as a signature key. The prefix is the only mark by
 * which OurKey, RemoveOurKeys and CountInStore recognise this helper's certificates. Any failure
 * after the container exists deletes the container before throwing, and the destructor removes
 * this object's certificate and container.
 */
#ifdef _WIN32
#include "my_store_key.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <objbase.h>
// clang-format on

#include <cwchar>
#include <memory>
#include <stdexcept>
#include <vector>

// After the system headers, whose wincrypt.h names clash with these.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace seal::test {
namespace {

// Certificates bound to containers whose names do not start with this prefix are left alone by the
// clean-up.
constexpr wchar_t kContainerPrefix[] = L"VqtTestKey-";

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // names and providers here are ASCII
}

// Keeps the low byte of each character; the names converted here are the prefix plus GUID text.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);
  return out;
}

// GetLastError is read while the message is built, so call Fail right after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("MyStoreKey: " + what + " (error " + std::to_string(GetLastError()) +
                           ")");
}

struct Pkcs12Content {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
};

Pkcs12Content ReadPkcs12(const std::string& bytes, const std::string& password) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      d2i_PKCS12(nullptr, &data, static_cast<long>(bytes.size())), &PKCS12_free);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  if (!p12 || !PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, nullptr))
    throw std::runtime_error("MyStoreKey: not a PKCS#12 file with this password");
  // Ownership passes to content before the type check, so a key that is not RSA is still freed
  // when the throw leaves.
  Pkcs12Content content;
  content.key.reset(key);
  content.certificate.reset(certificate);
  if (!key || !certificate || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    throw std::runtime_error("MyStoreKey: the PKCS#12 file holds no RSA key with certificate");
  return content;
}

// BN_bn2lebinpad writes exactly size bytes, least significant first and zero-padded, and returns
// -1 when the number needs more. The BIGNUM is wiped before that check, and the local copy is
// wiped after it is appended.
void AppendLittleEndian(std::string& blob, const EVP_PKEY* key, const char* name, size_t size) {
  BIGNUM* number = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &number))
    throw std::runtime_error(std::string("MyStoreKey: no ") + name);
  std::string bytes(size, '\0');
  const int written =
      BN_bn2lebinpad(number, reinterpret_cast<unsigned char*>(bytes.data()), int(size));
  BN_clear_free(number);
  if (written < 0) throw std::runtime_error(std::string("MyStoreKey: too large: ") + name);
  blob += bytes;
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

// The key as CryptoAPI imports a signature key.
std::string PrivateKeyBlob(const EVP_PKEY* key) {
  // The layout is BLOBHEADER, then RSAPUBKEY, then the modulus and private exponent at bits / 8
  // bytes each, and the two primes, two exponents and coefficient at bits / 16 each. A 2048-bit
  // key gives 256 + 5 * 128 + 256 = 1152 bytes after the headers. bits must divide by 16 so that
  // each half is a whole number of bytes.
  const int bits = EVP_PKEY_get_bits(key);
  BIGNUM* exponent = nullptr;
  if (bits <= 0 || bits % 16 != 0 || !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent))
    throw std::runtime_error("MyStoreKey: unsupported RSA key");
  const BN_ULONG e = BN_get_word(exponent);
  BN_free(exponent);
  // CALG_RSA_SIGN imports the key as a signature key, matching the AT_SIGNATURE binding that the
  // constructor sets.
  BLOBHEADER header{PRIVATEKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_SIGN};
  RSAPUBKEY rsa{0x32415352 /* "RSA2" */, DWORD(bits), DWORD(e)};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob.append(reinterpret_cast<const char*>(&rsa), sizeof rsa);
  const size_t full = size_t(bits) / 8, half = full / 2;
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_N, full);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR2, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_D, full);
  return blob;
}

std::string EncodedCertificate(X509* certificate) {
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, so the buffer is freed with OPENSSL_free
  // after copying.
  const int size = i2d_X509(certificate, &der);
  if (size <= 0) throw std::runtime_error("MyStoreKey: certificate");
  std::string bytes(reinterpret_cast<char*>(der), size_t(size));
  OPENSSL_free(der);
  return bytes;
}

std::wstring NewContainerName() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) Fail("CoCreateGuid");
  wchar_t text[40];
  // The braced GUID text is 38 characters plus the terminator, which fits in the 40 given.
  StringFromGUID2(guid, text, 40);
  return kContainerPrefix + std::wstring(text);
}

void DeleteKeySet(const std::wstring& container, const std::wstring& provider, DWORD type) {
  HCRYPTPROV none = 0;
  // A failure, such as a container that is already gone, is ignored, and CRYPT_DELETEKEYSET leaves
  // no handle to release.
  CryptAcquireContextW(&none, container.c_str(), provider.c_str(), type, CRYPT_DELETEKEYSET);
}

HCERTSTORE OpenMy() {
  // Callers close the returned handle with CertCloseStore.
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
  if (!store) Fail("cannot open the My store");
  return store;
}

// The provider information of a certificate bound to one of our containers.
bool OurKey(PCCERT_CONTEXT certificate, std::wstring& container, std::wstring& provider,
            DWORD& type) {
  DWORD size = 0;
  // The property is asked for twice, first for its size and then to fill it; a certificate without
  // provider information is not one of ours.
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return false;
  std::vector<BYTE> buffer(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                         &size))
    return false;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  // rfind(prefix, 0) == 0 is a starts-with test.
  if (!info->pwszContainerName ||
      std::wstring(info->pwszContainerName).rfind(kContainerPrefix, 0) != 0)
    return false;
  container = info->pwszContainerName;
  provider = info->pwszProvName ? info->pwszProvName : L"";
  type = info->dwProvType;
  return true;
}

// Removes every certificate bound to one of our containers, with its key set; only the
// certificate whose encoding is `only` when given.
int RemoveOurKeys(const std::string* only) {
  // Returns how many certificates were removed.
  HCERTSTORE store = OpenMy();
  struct Doomed {
    PCCERT_CONTEXT certificate;
    std::wstring container, provider;
    DWORD type;
  };
  // Deleting while enumerating loses the enumeration's place: collect first.
  std::vector<Doomed> doomed;
  std::vector<std::wstring> thumbprints;
  PCCERT_CONTEXT c = nullptr;
  // Each call frees the context passed in, so a certificate that is kept is duplicated first.
  while ((c = CertEnumCertificatesInStore(store, c)) != nullptr) {
    Doomed d{nullptr, {}, {}, 0};
    if (!OurKey(c, d.container, d.provider, d.type)) continue;
    if (only &&
        std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded) != *only)
      continue;
    d.certificate = CertDuplicateCertificateContext(c);
    doomed.push_back(std::move(d));
    // The SHA-1 thumbprint, 20 bytes written as 40 upper-case hex digits, names the certificate's
    // registry key. When the hash cannot be read, the certificate is still deleted but its
    // registry entry is not.
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (CertGetCertificateContextProperty(c, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
      std::wstring thumbprint;
      for (DWORD i = 0; i < size; ++i) {
        wchar_t digits[3];
        // A size of 3 holds the two digits and the terminator.
        swprintf(digits, 3, L"%02X", hash[i]);
        thumbprint += digits;
      }
      thumbprints.push_back(thumbprint);
    }
  }
  for (const Doomed& d : doomed) {
    CertDeleteCertificateFromStore(d.certificate);  // frees the context
    // The key set goes with its certificate, using the provider information read before the
    // deletion.
    DeleteKeySet(d.container, d.provider, d.type);
  }
  CertCloseStore(store, 0);
  // Wine keeps a certificate deleted through a store handle in the registry, where the next
  // opening finds it again: remove its entry there too.
  for (const std::wstring& thumbprint : thumbprints)
    RegDeleteTreeW(
        HKEY_CURRENT_USER,
        (L"Software\\Microsoft\\SystemCertificates\\My\\Certificates\\" + thumbprint).c_str());
  return int(doomed.size());
}

}  // namespace

MyStoreKey::MyStoreKey(const std::string& pfx, const std::string& password,
                       const std::string& provider)
    : m_provider(provider) {
  // This clears what an interrupted earlier run left behind, before anything of this run exists.
  RemoveOurKeys(nullptr);
  const Pkcs12Content content = ReadPkcs12(pfx, password);
  m_certificate = EncodedCertificate(content.certificate.get());
  const std::wstring container = NewContainerName(), providerName = Wide(provider);
  m_container = Narrow(container);

  HCRYPTPROV handle = 0;
  // PROV_RSA_FULL is tried first, then PROV_RSA_AES. The first type the provider accepts for a new
  // container is kept in m_providerType, which the later deletions use.
  for (DWORD type : {DWORD(PROV_RSA_FULL), DWORD(PROV_RSA_AES)}) {
    if (CryptAcquireContextW(&handle, container.c_str(), providerName.c_str(), type,
                             CRYPT_NEWKEYSET)) {
      m_providerType = type;
      break;
    }
  }
  if (!handle) Fail("cannot make a key container of " + provider);
  std::string blob = PrivateKeyBlob(content.key.get());
  HCRYPTKEY key = 0;
  const BOOL imported = CryptImportKey(handle, reinterpret_cast<const BYTE*>(blob.data()),
                                       DWORD(blob.size()), 0, 0, &key);
  // The blob holds private key material, so it is wiped whether or not the import worked.
  SecureZeroMemory(blob.data(), blob.size());
  // The imported key stays in the container; only this handle is dropped.
  if (imported) CryptDestroyKey(key);
  CryptReleaseContext(handle, 0);
  if (!imported) {
    DeleteKeySet(container, providerName, m_providerType);
    Fail("CryptImportKey");
  }

  HCERTSTORE store = OpenMy();
  PCCERT_CONTEXT context = nullptr;
  // CERT_STORE_ADD_REPLACE_EXISTING lets a matching certificate already in the store be replaced
  // rather than rejected.
  BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(m_certificate.data()),
                                             DWORD(m_certificate.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &context);
  if (ok) {
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = const_cast<LPWSTR>(container.c_str());
    info.pwszProvName = const_cast<LPWSTR>(providerName.c_str());
    info.dwProvType = m_providerType;
    info.dwKeySpec = AT_SIGNATURE;
    ok = CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
    // Deleting frees the context it is given, so a duplicate is passed here and the next line
    // frees the original.
    if (!ok) CertDeleteCertificateFromStore(CertDuplicateCertificateContext(context));
    CertFreeCertificateContext(context);
  }
  CertCloseStore(store, 0);
  if (!ok) {
    DeleteKeySet(container, providerName, m_providerType);
    Fail("cannot put the certificate into My");
  }
}

MyStoreKey::~MyStoreKey() {
  try {
    // Only this object's certificate is removed, so other live instances keep theirs.
    RemoveOurKeys(&m_certificate);
  } catch (...) {
    // A store that cannot be opened now could not be cleaned anyway.
  }
  // The container is deleted even when its certificate was already gone from the store.
  DeleteKeySet(Wide(m_container), Wide(m_provider), m_providerType);
}

int MyStoreKey::CountInStore() {
  HCERTSTORE store = OpenMy();
  int count = 0;
  PCCERT_CONTEXT c = nullptr;
  // Counts every certificate with this helper's prefix, not only those of one instance.
  while ((c = CertEnumCertificatesInStore(store, c)) != nullptr) {
    std::wstring container, provider;
    DWORD type = 0;
    if (OurKey(c, container, provider, type)) ++count;
  }
  CertCloseStore(store, 0);
  return count;
}

}  // namespace seal::test
#endif
