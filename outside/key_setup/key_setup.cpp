// VqtKeySetup: puts one seal on the software seal key.
//   VqtKeySetup --pfx FILE --password-file FILE|- --picture FILE.bmp --name NAME --code CODE
//               --type 1|2 [--folder KEYFOLDER] [--provider NAME]
// The PKCS#12 password comes from the file's first line ("-": standard input), never from the
// command line. The private key goes into the user's "My" store under the named provider (not
// exportable); the key folder gets the picture, the certificate and the seal's name, code and
// type. --folder also makes that folder the key folder of this user.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "outside/soft_key.h"
#include "winsupport/win.h"

// After the system headers, whose wincrypt.h names clash with these.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
namespace {
using namespace seal;
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
std::string OpenSslError(const char* context) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return std::string(context) + ": " + text;
}
std::string ReadPassword(const std::wstring& source) {
  std::string text;
  if (source == L"-") {
    std::getline(std::cin, text);
  } else {
    text = outside::ReadBytes(source);
    text = text.substr(0, text.find('\n'));
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}
struct Identity {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
};
Identity ReadPkcs12(const std::string& bytes, const std::string& password) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      d2i_PKCS12(nullptr, &data, static_cast<long>(bytes.size())), &PKCS12_free);
  if (!p12) throw SetupError(OpenSslError("not a PKCS#12 file"));
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (!PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &chain))
    throw SetupError(OpenSslError("cannot open the PKCS#12 file (wrong password?)"));
  sk_X509_pop_free(chain, X509_free);
  Identity identity;
  identity.key.reset(key);
  identity.certificate.reset(certificate);
  if (!key || !certificate) throw SetupError("the PKCS#12 file holds no key with certificate");
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) throw SetupError("only RSA keys are supported");
  return identity;
}
// size bytes of a big number, least significant first, as CryptoAPI's key blobs want them.
void AppendLittleEndian(std::string& blob, const EVP_PKEY* key, const char* name, size_t size) {
  BIGNUM* number = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &number)) throw SetupError(OpenSslError(name));
  std::string bytes(size, '\0');
  const int written = BN_bn2lebinpad(number, reinterpret_cast<unsigned char*>(bytes.data()),
                                     static_cast<int>(size));
  BN_clear_free(number);
  if (written < 0) throw SetupError(std::string("key component too large: ") + name);
  blob += bytes;
  OPENSSL_cleanse(bytes.data(), bytes.size());
}
// The RSA key as a PRIVATEKEYBLOB for a signature key.
std::string PrivateKeyBlob(const EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits <= 0 || bits % 16 != 0) throw SetupError("unsupported RSA key size");
  BIGNUM* exponent = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent))
    throw SetupError(OpenSslError("public exponent"));
  const BN_ULONG e = BN_get_word(exponent);
  BN_free(exponent);
  if (e > 0xFFFFFFFFu) throw SetupError("unsupported public exponent");
  BLOBHEADER header{PRIVATEKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_SIGN};
  RSAPUBKEY rsa{0x32415352 /* "RSA2" */, static_cast<DWORD>(bits), static_cast<DWORD>(e)};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob.append(reinterpret_cast<const char*>(&rsa), sizeof rsa);
  const size_t full = static_cast<size_t>(bits) / 8, half = full / 2;
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_N, full);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_FACTOR2, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half);
  AppendLittleEndian(blob, key, OSSL_PKEY_PARAM_RSA_D, full);
  return blob;
}
std::string CertificateDer(X509* certificate) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate, &der);
  if (size <= 0) throw SetupError(OpenSslError("certificate"));
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return bytes;
}
struct Provider {
  HCRYPTPROV handle = 0;
  DWORD type = 0;
  ~Provider() {
    if (handle) CryptReleaseContext(handle, 0);
  }
};
// A fresh key container of the provider (an older one of the same seal is replaced).
void OpenNewContainer(Provider& provider, const std::wstring& container, const std::wstring& name) {
  for (DWORD type : {static_cast<DWORD>(PROV_RSA_AES), static_cast<DWORD>(PROV_RSA_FULL)}) {
    HCRYPTPROV old = 0;
    CryptAcquireContextW(&old, container.c_str(), name.c_str(), type, CRYPT_DELETEKEYSET);
    if (CryptAcquireContextW(&provider.handle, container.c_str(), name.c_str(), type,
                             CRYPT_NEWKEYSET)) {
      provider.type = type;
      return;
    }
  }
  win::ThrowLastError(("cannot open provider " + win::Utf8(name)).c_str());
}
void ImportIntoMyStore(const Identity& identity, const std::string& certificate,
                       const std::wstring& container, const std::wstring& providerName) {
  Provider provider;
  OpenNewContainer(provider, container, providerName);
  std::string blob = PrivateKeyBlob(identity.key.get());
  HCRYPTKEY key = 0;
  const BOOL imported = CryptImportKey(provider.handle, reinterpret_cast<const BYTE*>(blob.data()),
                                       static_cast<DWORD>(blob.size()), 0, 0, &key);
  OPENSSL_cleanse(blob.data(), blob.size());
  win::ThrowIfFalse(imported, "CryptImportKey");
  CryptDestroyKey(key);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
  if (!store) win::ThrowLastError("cannot open the My store");
  PCCERT_CONTEXT context = nullptr;
  BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(certificate.data()),
                                             static_cast<DWORD>(certificate.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &context);
  if (ok) {
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = const_cast<LPWSTR>(container.c_str());
    info.pwszProvName = const_cast<LPWSTR>(providerName.c_str());
    info.dwProvType = provider.type;
    info.dwKeySpec = AT_SIGNATURE;
    ok = CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
    CertFreeCertificateContext(context);
  }
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!ok) {
    SetLastError(error);
    win::ThrowLastError("cannot add the certificate to the My store");
  }
}
// The seal's folder: the one already holding this code, else the next free number.
std::wstring SealFolder(const std::wstring& keyFolder, const std::string& code) {
  for (const outside::SoftSeal& seal : outside::ListSeals(keyFolder))
    if (seal.code == code) return seal.folder;
  for (int n = 1;; ++n) {
    const std::wstring folder = keyFolder + L"\\" + std::to_wstring(n);
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return folder;
  }
}
int Usage() {
  std::fputs(
      "usage: VqtKeySetup --pfx FILE --password-file FILE|- --picture FILE.bmp --name NAME\n"
      "                   --code CODE --type 1|2 [--folder KEYFOLDER] [--provider NAME]\n",
      stderr);
  return 2;
}
int Run(int argc, wchar_t** argv) {
  std::map<std::wstring, std::wstring> options;
  for (int i = 1; i < argc; i += 2) {
    const std::wstring name = argv[i];
    if (name.rfind(L"--", 0) != 0 || i + 1 >= argc) return Usage();
    options[name.substr(2)] = argv[i + 1];
  }
  for (const wchar_t* required : {L"pfx", L"password-file", L"picture", L"name", L"code", L"type"})
    if (!options.count(required)) return Usage();
  const int type = _wtoi(options[L"type"].c_str());
  if (type != 1 && type != 2) return Usage();
  const std::wstring providerName =
      options.count(L"provider") ? options[L"provider"] : std::wstring(MS_ENH_RSA_AES_PROV_W);
  std::wstring keyFolder = options.count(L"folder") ? options[L"folder"] : outside::KeyFolder();
  if (keyFolder.empty()) throw SetupError("no key folder: give --folder");
  while (!keyFolder.empty() && (keyFolder.back() == L'\\' || keyFolder.back() == L'/'))
    keyFolder.pop_back();
  const std::string picture = outside::ReadBytes(options[L"picture"]);
  if (picture.size() < 2 || picture.compare(0, 2, "BM") != 0)
    throw SetupError("the picture must be a Windows bitmap");
  const std::string password = ReadPassword(options[L"password-file"]);
  const Identity identity = ReadPkcs12(outside::ReadBytes(options[L"pfx"]), password);
  const std::string certificate = CertificateDer(identity.certificate.get());
  const std::string code = win::Utf8(options[L"code"]);
  ImportIntoMyStore(identity, certificate, L"VqtSoftKey-" + win::WideFromUtf8(outside::Hex(code)),
                    providerName);
  CreateDirectoryW(keyFolder.c_str(), nullptr);
  const std::wstring folder = SealFolder(keyFolder, code);
  CreateDirectoryW(folder.c_str(), nullptr);
  outside::WriteBytes(folder + L"\\seal.bmp", picture);
  outside::WriteBytes(folder + L"\\seal.cer", certificate);
  outside::WriteBytes(folder + L"\\seal.txt", "name=" + win::Utf8(options[L"name"]) +
                                                  "\r\ncode=" + code +
                                                  "\r\ntype=" + std::to_string(type) + "\r\n");
  if (options.count(L"folder")) outside::WriteSuiteValue(outside::kKeyFolderValue, keyFolder);
  outside::WriteSuiteValue(outside::kProviderValue, providerName);
  std::printf("%s\n", win::Utf8(folder).c_str());
  return 0;
}
}  // namespace
int wmain(int argc, wchar_t** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VqtKeySetup: %s\n", e.what());
    return 1;
  }
}