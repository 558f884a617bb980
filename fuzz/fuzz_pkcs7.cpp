// Signature values straight from a PDF's Contents: only our own exceptions may escape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  try {
    seal::engine::VerifyDetachedCms(value, "covered bytes");
  } catch (const seal::engine::EElPDFError&) {
  }
  std::string content;
  seal::engine::TryDecodeOctetString(value, content);
  return 0;
}
