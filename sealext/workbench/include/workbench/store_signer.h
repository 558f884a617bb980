#pragma once
// Signing keys held by Windows cryptographic providers: a certificate of the current user's "My"
// store whose key stays with its provider and signs digests there.
#include <string>

#include "engine/crypto.h"
#include "workbench/configuration.h"

namespace seal::workbench {

class TOutsideDlls;

// Lowered texts where either contains the other; an empty name matches nothing.
bool ProviderNameMatches(const std::string& keyProvider, const std::string& wanted);

// Puts the first "My" certificate whose key provider matches providerName into store, with a
// signer that uses the key through its provider: signature keys first, then any key. pin, when
// not empty, is given to the provider before it signs. Returns the certificate's subject common
// name as UTF-8; false when no certificate matches (store left as it was).
bool AddMyStoreSigner(engine::CertificateStore& store, const std::string& providerName,
                      const std::string& pin, std::string& signerName);

// The PIN of the store key: UserPin under the suite's registry key, decrypted with FolioDecrypt
// and the configured key strings. Empty when there is none or it does not decrypt.
std::string ReadStorePin(TOutsideDlls& dlls, const TWorkbenchConfig& config);

// A certificate file of a server or seal-file seal: DER, PEM (key with password) or PKCS#12
// (with password). Returns false and leaves store as it was when the file gives no certificate
// with its key.
bool LoadCertificateFile(engine::CertificateStore& store, const std::string& bytes,
                         const std::string& password, std::string& signerName);

}  // namespace seal::workbench
