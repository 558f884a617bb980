/*
 * Generates self-signed RSA identities in memory with OpenSSL and hands them out as DER strings.
 * MakeIdentity builds a key and certificate, and TestSigner caches one per index for the whole
 * process. TestStore, WriteTestPkcs12 and Pem all start from that cached DER: the store and the
 * PKCS#12 file decode it back into objects, while Pem only re-encodes it as text. Each checked
 * OpenSSL failure goes through Require and becomes a std::runtime_error.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "test_util.h"

namespace seal::test {

namespace {

// Turns a failed OpenSSL step into an exception that names the step, so a test stops at the first
// broken call.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

using PkeyOwner = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Owner = std::unique_ptr<X509, decltype(&X509_free)>;

// Encodes with an OpenSSL i2d function in two passes: a call with a null output only returns the
// length, then the second call writes into a string of exactly that size and advances p past what
// it wrote.
template <class T, class F>
std::string Der(const T* object, F i2d) {
  int n = i2d(object, nullptr);
  Require(n > 0, "encode");
  std::string out(size_t(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d(object, &p);
  return out;
}

// The certificate is self-signed: the subject name is also set as issuer, and the same key signs
// it with SHA-256. Index 2, for example, gets serial 1002 and the common name Seal Test Signer 2.
TestIdentity MakeIdentity(int index) {
  PkeyOwner key(EVP_RSA_gen(2048), EVP_PKEY_free);
  Require(key != nullptr, "EVP_RSA_gen");
  X509Owner cert(X509_new(), X509_free);
  Require(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1000 + index);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // Valid from now for 3600 × 24 × 365 = 31,536,000 seconds, a year of 365 days.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = "Seal Test Signer " + std::to_string(index);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
  return {Der(cert.get(), i2d_X509), Der(key.get(), i2d_PrivateKey)};
}

}  // namespace

const TestIdentity& TestSigner(int index) {
  static std::map<int, TestIdentity> made;
  auto it = made.find(index);
  // Generating an RSA key is slow, so each index is made only once. References returned earlier
  // stay valid, because inserting into a std::map never moves existing elements.
  if (it == made.end()) it = made.emplace(index, MakeIdentity(index)).first;
  return it->second;
}

engine::CertificateStore TestStore(int index) {
  const TestIdentity& id = TestSigner(index);
  engine::CertificateStore store;
  store.Add(engine::LoadCertificate(id.certificateDer), engine::LoadPrivateKey(id.privateKeyDer));
  return store;
}

void WriteTestPkcs12(const std::string& path, const std::string& password, int index) {
  const TestIdentity& id = TestSigner(index);
  const unsigned char* c = reinterpret_cast<const unsigned char*>(id.certificateDer.data());
  // The cached DER is decoded back into OpenSSL objects because PKCS12_create takes those. The d2i
  // calls advance the pointer they are given, which is why the copies c and k are passed instead
  // of the strings' own data.
  X509Owner cert(d2i_X509(nullptr, &c, long(id.certificateDer.size())), X509_free);
  const unsigned char* k = reinterpret_cast<const unsigned char*>(id.privateKeyDer.data());
  PkeyOwner key(d2i_AutoPrivateKey(nullptr, &k, long(id.privateKeyDer.size())), EVP_PKEY_free);
  Require(cert && key, "d2i");
  // No CA chain is added, and the zero arguments leave the algorithms and iteration counts to
  // OpenSSL's defaults.
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      PKCS12_create(password.c_str(), "seal test", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0),
      PKCS12_free);
  Require(p12 != nullptr, "PKCS12_create");
  WriteFile(path, Der(p12.get(), i2d_PKCS12));
}

// Base64-encodes three input bytes at a time into four characters and pads a short final group
// with '='. A 4-byte input loops at i = 0 and i = 3 and gives 8 characters ending in '=='. The
// text is then cut into 64-character lines between BEGIN and END lines, so 100 characters become
// lines of 64 and 36.
std::string Pem(const std::string& label, const std::string& der) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < der.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(der[i])) << 16;
    if (i + 1 < der.size()) v |= uint32_t(uint8_t(der[i + 1])) << 8;
    if (i + 2 < der.size()) v |= uint8_t(der[i + 2]);
    b64 += kB64[(v >> 18) & 63];
    b64 += kB64[(v >> 12) & 63];
    b64 += i + 1 < der.size() ? kB64[(v >> 6) & 63] : '=';
    b64 += i + 2 < der.size() ? kB64[v & 63] : '=';
  }
  std::string out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

}  // namespace seal::test
