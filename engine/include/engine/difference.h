#pragma once
// What changed between a signed revision and the document as it is now. Both are walked from
// the trailer's root; an object's role comes from how the document reaches it (a page's
// content, a seal's appearance), never from what the object says about itself.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf_file.h"

namespace seal::engine {

// Ordered: each level allows everything below it.
enum class ModificationLevel {
  None = 0,
  SignaturesAndSeals = 1,  // new signatures, seals, their fields, widgets and appearances
  FormFilling = 2,         // values of existing form fields
  Annotations = 3,         // annotations added, changed or removed
  Other = 4,               // anything else: page content, resources, pages, catalog entries
};

const char* ModificationLevelName(ModificationLevel level);

struct Modification {
  ModificationLevel level = ModificationLevel::Other;
  int page = 0;        // 1-based page the changed object belongs to, 0 for none
  std::string role;    // how the document reaches it: "page content", "seal", "catalog", ...
  std::string detail;  // what changed: "changed", "added", "removed", "/Annots gained ..."
  int object = 0;      // object number, 0 for the trailer
  bool seal = false;   // a seal (not a PDF signature): counts as an annotation for DocMDP
};

struct DifferenceReport {
  ModificationLevel level = ModificationLevel::None;  // highest level of the changes
  std::vector<Modification> changes;
  // The highest level once seals count as annotations, as a certification sees them.
  ModificationLevel CertificationLevel() const;
};

// Compares a revision (before) with a later state of the same document (after). Both files
// must be open; objects that fail to parse count as missing.
DifferenceReport CompareRevisions(TPDFFile& before, TPDFFile& after);

// Opens the revision that ends at `end` beside the open document and compares the two. A
// revision that cannot be read gives one change of level Other saying so.
DifferenceReport CompareWithRevision(TPDFFile& current, int64_t end);

// The highest level a certification (DocMDP) with permission p allows after it.
ModificationLevel AllowedByCertification(int p);

}  // namespace seal::engine
