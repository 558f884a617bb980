#pragma once
// Table slots of TPDFFile, shared by the reader and the writers.
#include <cstdint>
#include <memory>

#include "engine/pdf_file.h"

namespace seal::engine {

// Highest object number accepted from a file (the format's own limit); keeps hostile tables
// from sizing the slot vector.
constexpr int kMaxObjectNumber = 8388607;

// Held in the table itself, not each on its own: a large file has one per object.
struct TPDFFile::Slot {
  enum class State : uint8_t { Unresolved, Loading, Loaded, Missing };
  TPDFXrefEntry entry;
  State state = State::Unresolved;
  bool used = false;  // the number has an entry
  std::unique_ptr<TPDFIndirect> object;
};

}  // namespace seal::engine
