#pragma once
// Signing test documents with the engine and the throw-away test PKI.
#include <string>

#include "engine/crypto.h"

namespace seal::test {

struct SignOptions {
  int subFilter = 1;  // 0 adbe.x509.rsa_sha1, 1 adbe.pkcs7.detached
  engine::DigestAlgorithm digest = engine::DigestAlgorithm::SHA1;
  bool certification = false;
  int operationKind = 1;
  std::string signerName;
  std::string reason;
  bool hexStrings = false;
  int signer = 0;  // which test identity signs
};

// Copies the bundled one-page example document to path.
void CopySample(const std::string& path);

// Appends one PDF signature to the file as an incremental update.
void SignPdf(const std::string& path, const SignOptions& options = {});

// Appends an update that rewrites the catalog and nothing else.
void AppendPlainUpdate(const std::string& path);

}  // namespace seal::test
