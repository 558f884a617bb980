#pragma once
// Signing options in one call (designated initializers would have to name every field).
#include <string>

#include "signing_fixture.h"

namespace seal::test {

// subFilter 0: adbe.x509.rsa_sha1, 1: adbe.pkcs7.detached; identity: which test key signs.
inline SignOptions SignAs(int subFilter, const std::string& signer, int identity = 0,
                          int operationKind = 1) {
  SignOptions options;
  options.subFilter = subFilter;
  options.signerName = signer;
  options.signer = identity;
  options.operationKind = operationKind;
  return options;
}

}  // namespace seal::test
