#pragma once
// What a document carries, for people: revisions, PDF signatures with their coverage, seal
// records with the verdict on their own signature value, and what each later revision changed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace seal::merge {

struct RevisionInfo {
  int64_t end = 0;  // file length at the end of this revision (after its %%EOF)
  bool xrefStream = false;
  // What this revision added or changed, one short line each ("seal X on page 2",
  // "signature Signature1", "object 12 (page content)").
  std::vector<std::string> changes;
  // Something other than seals, signatures, annotations and their appearances changed (page
  // content, for example): the sign of a document altered after it was signed.
  bool otherChanges = false;
};

struct SignatureReport {
  int number = 0;  // 1-based, as VerifySign counts
  std::string fieldName, signer, filter, subFilter;
  platform::DateTime time;
  int operationKind = 1;
  bool valid = false;
  std::string problem;     // why it is not valid, empty when valid
  int64_t coveredEnd = 0;  // end of the last byte range
  bool coversWholeFile = false;
  int revision = 0;  // 1-based revision whose end the byte ranges reach, 0 when none
};

struct SealReport {
  std::string sealId, sealName, sealUser, time, pages;
  int operationKind = 1;
  int64_t signSize = 0;
  // "valid", "not valid", "format not recognised", "no signature value"
  std::string verdict;
  std::string detail;
  std::string signer;  // subject of Cert when it parses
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
  bool validate = false;   // check signatures and seal records (reads the covered bytes)
  bool revisions = false;  // describe what each revision changed
};

DocumentReport Inspect(const std::string& path, const InspectOptions& options);

}  // namespace seal::merge
