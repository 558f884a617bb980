// Decodes arbitrary text and checks that encoding then decoding gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/packet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded = seal::engine::DecodeText(input);
  if (decoded.size() > size / 4 * 3) __builtin_trap();
  if (seal::engine::DecodeText(seal::engine::EncodeStream(input)) != input) __builtin_trap();
  if (seal::engine::DecodeText(seal::engine::EncodeStream(decoded)) != decoded) __builtin_trap();
  return 0;
}
