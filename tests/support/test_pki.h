#pragma once
// A throw-away PKI for tests: self-signed RSA certificates made in memory, never stored.
#include <string>

#include "engine/crypto.h"

namespace seal::test {

struct TestIdentity {
  std::string certificateDer;
  std::string privateKeyDer;  // unencrypted, traditional RSA (PKCS#1) form
};

// Made once per process (RSA 2048, SHA-256 self-signature); index picks one of several keys.
const TestIdentity& TestSigner(int index = 0);

// A store holding the signer's certificate with its key.
engine::CertificateStore TestStore(int index = 0);

// PEM text of DER data under a label ("CERTIFICATE", "RSA PRIVATE KEY").
std::string Pem(const std::string& label, const std::string& der);

// A PKCS#12 file with the signer's key and certificate, protected by password.
void WriteTestPkcs12(const std::string& path, const std::string& password, int index = 0);

}  // namespace seal::test
