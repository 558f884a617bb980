#pragma once
// What a document carries, for people: revisions, PDF signatures with the whole verdict on
// each (their own bytes, signer, trust, what changed after them), and every seal with the
// verdict on its record's signature value and on what changed after its signed prefix.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/verdict.h"
#include "platform/clock.h"

namespace seal::merge {

struct RevisionInfo {
  int64_t end = 0;  // file length at the end of this revision (after its %%EOF)
  bool xrefStream = false;
  std::vector<int> objects;  // numbers of the objects its cross-reference section writes
  std::vector<int> freed;    // numbers it marks free
};

struct SignatureReport {
  int number = 0;  // 1-based, as VerifySign counts
  std::string fieldName, claimedName, filter, subFilter;
  platform::DateTime time;
  int operationKind = 1;
  int revision = 0;  // 1-based revision the byte ranges reach, 0 when none
  // Filled when validating; without, only the signer's certificate.
  engine::SignatureVerdict verdict;
};

struct SealReport {
  std::string sealId, sealName, sealUser, time, pages;
  int operationKind = 1;
  int64_t signSize = 0;
  // "valid", "not valid", "format not recognised", "no signature value"
  std::string verdict;
  std::string detail;
  std::string signer;  // subject of Cert when it parses
  bool hasCertificate = false;
  engine::CertificateInfo certificate;  // Cert, described as a signature's certificate is
  // What changed after the signed prefix; beyond seals and signatures it was changed after
  // sealing.
  engine::DifferenceReport modifications;
  bool changedAfterSealing = false;
  bool ok = false;  // valid and not changed after sealing
};

struct DocumentReport {
  std::string path;
  int64_t size = 0;
  int pages = 0;
  bool encrypted = false;
  bool xrefStream = false;
  std::vector<RevisionInfo> revisions;  // oldest first
  std::vector<SignatureReport> signatures;
  std::vector<SealReport> seals;
  int emptySignatureFields = 0;
};

struct InspectOptions {
  bool validate = false;   // check signatures and seals (reads the covered bytes)
  bool revisions = false;  // find where each revision ends
  engine::TrustAnchors anchors;
  engine::HashProgress progress;  // reading the signed bytes of the signatures
  std::string password;           // of an encrypted file: user or owner password
};

// An encrypted file that options.password does not decrypt fails with the reason ("Invalid
// password", "Unsupported security handler: %s", ...).
DocumentReport Inspect(const std::string& path, const InspectOptions& options);

}  // namespace seal::merge
