#pragma once
// pdfseal config encrypt|decrypt: writes and reads the workbench's encrypted configuration.
#include <cstdint>
#include <string>

namespace seal::cli {

struct ConfigOptions {
  bool encrypt = true;
  std::string input, output, passphraseFile;
  uint32_t iterations = 0;  // 0: the cipher's default
};

// Returns the exit code; throws with a one-line reason on failure (exit code 2).
int RunConfig(const ConfigOptions& options);

}  // namespace seal::cli
