#pragma once
// Private to the engine: ownership aliases for OpenSSL objects and the one checker every call
// goes through, so an OpenSSL failure always becomes our exception with an empty error queue.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "engine/crypto.h"

namespace seal::engine::ossl {

template <auto Fn>
struct Free {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};

using X509Ptr = std::unique_ptr<X509, Free<X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO_free_all>>;
using BioMethodPtr = std::unique_ptr<BIO_METHOD, Free<BIO_meth_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Free<CMS_ContentInfo_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Free<PKCS12_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, Free<ASN1_OCTET_STRING_free>>;
using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, Free<OSSL_DECODER_CTX_free>>;
using AttributePtr = std::unique_ptr<X509_ATTRIBUTE, Free<X509_ATTRIBUTE_free>>;

inline void FreeCertStack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Free<FreeCertStack>>;
// A stack that borrows its certificates.
inline void FreeCertList(STACK_OF(X509) * s) { sk_X509_free(s); }
using CertListPtr = std::unique_ptr<STACK_OF(X509), Free<FreeCertList>>;

// Throws ECryptoError naming the operation and the innermost queued reason; clears the queue.
[[noreturn]] void Fail(const char* operation);

// Pointer results: null is a failure.
template <class T>
T* Check(T* result, const char* operation) {
  if (result == nullptr) Fail(operation);
  return result;
}
// Integer results: OpenSSL reports failure as 0 or a negative value.
inline int Check(int result, const char* operation) {
  if (result <= 0) Fail(operation);
  return result;
}

// Drops whatever a tolerated failure left in the queue.
inline void ClearErrors() { ERR_clear_error(); }

const EVP_MD* Md(DigestAlgorithm algorithm);

// DER of an OpenSSL object through its i2d function.
template <class T>
std::string ToDer(const T* object, int (*i2d)(const T*, unsigned char**), const char* operation) {
  int n = Check(i2d(object, nullptr), operation);
  std::string out(size_t(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  Check(i2d(object, &p), operation);
  return out;
}

inline std::string CertificateDer(const X509* certificate) {
  return ToDer(certificate, i2d_X509, "i2d_X509");
}

inline const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace seal::engine::ossl

namespace seal::engine {

// What the public handles hold.
struct Certificate {
  ossl::X509Ptr x509;
};
struct Key {
  ossl::PkeyPtr pkey;
};
struct DigestState {
  ossl::MdCtxPtr ctx;
};

}  // namespace seal::engine
