#pragma once
// PDF signatures: the security handlers a document knows by name, and the detailed check of
// one signature (the cryptographic binding plus the shape of its byte ranges).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace seal::engine {

class TElPDFDocument;
class TElPDFSignature;
class TElPDFSecurityHandler;
class Hasher;

// The handlers a document can find for a signature: the password-based "Standard" one and the
// public-key one. Each document owns its own, so the state a check leaves behind (time-stamp
// tokens) stays with that document.
class TElPDFSecurityHandlerRegistry {
 public:
  TElPDFSecurityHandlerRegistry();
  ~TElPDFSecurityHandlerRegistry();
  TElPDFSecurityHandlerRegistry(const TElPDFSecurityHandlerRegistry&) = delete;
  TElPDFSecurityHandlerRegistry& operator=(const TElPDFSecurityHandlerRegistry&) = delete;

  // "Security handler already registered" when the name is taken.
  void Register(std::unique_ptr<TElPDFSecurityHandler> handler);
  // "Security handler not found" when no handler has the name.
  void Unregister(std::string_view name);
  // The handler named filter, else the first that accepts subFilter, else nullptr.
  TElPDFSecurityHandler* Find(std::string_view filter, std::string_view subFilter) const;

 private:
  std::vector<std::unique_ptr<TElPDFSecurityHandler>> m_handlers;
};

struct SignatureCheck {
  bool valid = false;
  std::string reason;  // why it is not valid; empty when valid
  // What kind of failure reason is: "digest mismatch", "signature mismatch", "unsupported
  // algorithm", "malformed structure", "missing certificate", "certificate mismatch" or
  // "byte ranges"; empty when valid.
  std::string failure;
  int64_t coveredEnd = 0;        // end of the last byte range
  bool coversWholeFile = false;  // the ranges reach the current end of the file
  bool intact = false;           // the digest of the byte ranges is the one the value carries
  bool timestamp = false;        // a document time-stamp
  platform::DateTime time;       // its own time (UTC)
  // A certification's legacy reference digests: empty when it has none to check, else what
  // their check found. They never decide validity, which rests on the value and its ranges.
  std::string referenceDigest;
};

// Checks a signature read from the document. Malformed input for which the check cannot even
// start throws ("No security handler available", "Document not available", "Invalid PKCS#7
// data", "Invalid signature reference", ...); every way a signature can simply be wrong or
// forged gives valid = false with a reason. Byte ranges must start at 0, stay in the file and
// leave out exactly this signature's own Contents string.
// hashed, when given, holds the digest state of the signature's byte ranges, taken with the
// others' in one read of the file (HashFileRangesOnce).
SignatureCheck CheckSignature(TElPDFDocument& document, const TElPDFSignature& signature,
                              const Hasher* hashed = nullptr);

}  // namespace seal::engine
