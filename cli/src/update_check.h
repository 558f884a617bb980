#pragma once
#include <cstdint>
#include <string>

namespace seal::cli {

// Empty when the bytes are an incremental update that can follow a file of fileSize bytes:
// objects, a cross-reference section or stream, and a startxref pointing after the current
// end; otherwise what is missing.
std::string IncrementalUpdateProblem(const std::string& bytes, int64_t fileSize);

}  // namespace seal::cli
