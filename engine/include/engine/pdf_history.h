#pragma once
// The revisions of a file as they were written: each cross-reference section with its own
// entries.
#include <cstdint>
#include <vector>

#include "engine/pdf_file.h"

namespace seal::engine {

struct TPDFSection {
  int64_t offset = 0;  // where the table or stream starts
  bool stream = false;
  int size = 0;  // trailer /Size
  std::vector<TPDFXrefEntry> entries;
};

// Sections along the /Prev chain, newest first.
std::vector<TPDFSection> ReadSections(TPDFFile& file);

}  // namespace seal::engine
