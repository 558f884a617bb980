#pragma once
// The whole verdict on each PDF signature of a document: the signature's own bytes, who signed
// it, whether the chain is trusted, and what the document changed after it. The cryptographic
// check alone is TElPDFDocument::Validate (what VerifySign answers); this is what a person
// asks when they want to know whether the document they see is the one that was signed.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/certificate.h"
#include "engine/crypto.h"
#include "engine/difference.h"

namespace seal::engine {

class TElPDFDocument;
class TElPDFSignature;

struct VerifyOptions {
  TrustAnchors anchors;
  // Told how much of the signed bytes has been read; the file is then read in one pass even
  // for a single signature, so that there is one measure of progress.
  HashProgress progress;
};

struct SignatureVerdict {
  // The digest of the byte ranges equals the one the signature carries.
  bool intact = false;
  // The signature's own bytes: its byte ranges and value match (the narrow check).
  bool valid = false;
  std::string problem;  // why not valid; empty when valid
  // Which kind of failure problem is (SignatureCheck::failure); empty when valid.
  std::string problemKind;
  // A document time-stamp (ETSI.RFC3161) rather than a signature, and the time it vouches for.
  bool timestamp = false;
  platform::DateTime timestampTime;
  // A certification's legacy reference digests (SignatureCheck::referenceDigest).
  std::string referenceDigest;
  int64_t coveredEnd = 0;
  bool coversWholeFile = false;

  // The signer as the certificate names it, and the name the dictionary claims.
  bool hasCertificate = false;
  CertificateInfo certificate;
  std::string claimedName;
  // The certificate at the signing time the dictionary gives: 0 valid, -1 not yet, 1 expired;
  // 2 when the dictionary gives no time.
  int validityAtSigning = 2;
  TrustResult trust;

  // DocMDP permission of a certification (1 to 3), 0 for an approval signature.
  int certification = 0;
  DifferenceReport modifications;  // after the revision it covers
  ModificationLevel allowed = ModificationLevel::SignaturesAndSeals;
  // valid, nothing beyond what is allowed afterwards, and trusted when anchors were given.
  bool ok = false;
};

// The signer's certificate as the signature carries it (the CMS value's signer, or the first
// certificate of Cert) and where the signing time the dictionary gives lies in its validity
// period, without checking anything else; false when it carries none that parses.
bool DescribeSigner(const TElPDFSignature& signature, SignatureVerdict& verdict);

// One verdict per loaded signature, in the document's order. Malformed signatures give a
// verdict with a problem instead of throwing.
std::vector<SignatureVerdict> VerifySignatures(TElPDFDocument& document,
                                               const VerifyOptions& options = {});

}  // namespace seal::engine
