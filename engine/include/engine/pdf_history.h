#pragma once
// The revisions of a file as they were written: each cross-reference section with its own
// entries, and objects parsed at a given offset (an older version of an object, for example).
#include <cstdint>
#include <memory>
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
// The indirect object written at offset, detached from the object table.
std::unique_ptr<TPDFIndirect> ParseObjectAt(TPDFFile& file, int64_t offset);
// Object number as stored in the object stream written at containerOffset (an older version
// of an object that lived in an object stream); index is a hint, the number decides.
std::unique_ptr<TPDFIndirect> ParseCompressedObjectAt(TPDFFile& file, int64_t containerOffset,
                                                      int number, int index);

}  // namespace seal::engine
