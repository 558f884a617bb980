/*
 * Carries out pdfseal config encrypt and decrypt: it takes the pass phrase from the first line of
 * a file, runs the whole input through engine::EncryptConfig or engine::DecryptConfig, and writes
 * the result to the output path. A cipher error is rethrown with the input path in front of it,
 * and a failed open or write removes the output path so no partial result is left behind.
 */
#include "config_command.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "engine/config_cipher.h"
#include "platform/file.h"

namespace seal::cli {

namespace {

// The first line of the file; the pass phrase itself never appears in a message.
std::string ReadPassphrase(const std::string& path) {
  std::string text = platform::ReadWholeFile(path);
  // Cuts at the first CR or LF, so "secret\r\nmore" yields "secret"; a file that starts with a
  // line break gives an empty phrase and throws.
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  if (text.empty()) throw std::runtime_error(path + ": the pass phrase is empty");
  return text;
}

void WriteOutput(const std::string& path, const std::string& bytes) {
  try {
    platform::File file = platform::File::Open(path, platform::OpenMode::CreateDenyWrite);
    file.WriteAt(0, bytes.data(), bytes.size());
    file.Sync();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
}

}  // namespace

int RunConfig(const ConfigOptions& options) {
  const std::string passphrase = ReadPassphrase(options.passphraseFile);
  const std::string input = platform::ReadWholeFile(options.input);
  std::string result;
  try {
    // An iterations value of 0 selects kConfigDefaultIterations; decryption is given no count.
    result = options.encrypt
                 ? engine::EncryptConfig(
                       input, passphrase,
                       options.iterations ? options.iterations : engine::kConfigDefaultIterations)
                 : engine::DecryptConfig(input, passphrase);
  } catch (const engine::EConfigCipherError& e) {
    throw std::runtime_error(options.input + ": " + e.what());
  }
  WriteOutput(options.output, result);
  std::printf("%s: %s\n", options.encrypt ? "encrypted" : "decrypted", options.output.c_str());
  return 0;
}

}  // namespace seal::cli
