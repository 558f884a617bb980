#pragma once
// Table slots of TPDFFile, shared by the reader and the writers.
#include <cstdint>
#include <memory>

#include "engine/pdf_file.h"

namespace seal::engine {

// Highest object number accepted from a file (the format's own limit); keeps hostile tables
// from sizing the slot vector.
constexpr int kMaxObjectNumber = 8388607;

struct TPDFFile::Slot {
  enum class State : uint8_t { Unresolved, Loading, Loaded, Missing };
  State state = State::Unresolved;
  TPDFXrefEntry entry;
  std::unique_ptr<TPDFIndirect> object;
};

}  // namespace seal::engine
