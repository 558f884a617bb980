/*
 * Makes a fresh self-signed RSA key and certificate on each call and hands them out in two forms:
 * loaded into the engine's certificate store, or packed as a password-protected PKCS#12 blob. Both
 * paths start from MakeThrowAwayKey, and ThrowAwayDer turns the OpenSSL objects into DER bytes.
 */
#pragma once
// The signing key of a benchmark: never a real one.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "engine/crypto.h"

using ThrowAwayKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ThrowAwayCert = std::unique_ptr<X509, decltype(&X509_free)>;

// A self-signed RSA key and certificate, made for this run only.
inline std::pair<ThrowAwayKey, ThrowAwayCert> MakeThrowAwayKey() {
  ThrowAwayKey key(EVP_RSA_gen(2048), EVP_PKEY_free);
  ThrowAwayCert cert(X509_new(), X509_free);
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // Valid from now for one day: 3600 × 24 = 86400 seconds.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
  auto* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Benchmark Signer"), -1, -1, 0);
  // Issuer and subject are the same name, and the key signs its own certificate, which makes it
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {std::move(key), std::move(cert)};
}

template <typename T, typename I2d>
std::string ThrowAwayDer(T* object, I2d i2d) {
  // The first i2d call, with a null buffer, only returns the encoded length; the second writes
  // into the string.
  std::string out(size_t(i2d(object, nullptr)), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d(object, &p);
  return out;
}

inline seal::engine::CertificateStore ThrowAwaySigner() {
  auto [key, cert] = MakeThrowAwayKey();
  seal::engine::CertificateStore store;
  store.Add(seal::engine::LoadCertificate(ThrowAwayDer(cert.get(), i2d_X509)),
            seal::engine::LoadPrivateKey(ThrowAwayDer(key.get(), i2d_PrivateKey)));
  return store;
}

// The same kind of key as a PFX under password, for programs that read key files.
inline std::string ThrowAwayPfx(const std::string& password) {
  auto [key, cert] = MakeThrowAwayKey();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      PKCS12_create(password.c_str(), "Benchmark Signer", key.get(), cert.get(), nullptr, 0, 0, 0,
                    0, 0),
      PKCS12_free);
  // An empty string stands for a failed PKCS12_create.
  return p12 ? ThrowAwayDer(p12.get(), i2d_PKCS12) : std::string();
}
