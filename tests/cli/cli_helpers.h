#pragma once
// Running pdfseal from the tests: the built binary, the bundled example, a test key on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/packet_codec.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::test {

inline const std::string kSample = std::string(SEAL_SOURCE_DIR) + "/examples/sample.pdf";
inline const std::string kSealBmp = std::string(SEAL_SOURCE_DIR) + "/examples/seal.bmp";

// Output taken as bytes: for a file written to standard output.
inline RunResult PdfsealBytes(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), SEAL_PDFSEAL);
  return Run(args, input);
}

// Output taken as text: line ends are "\n" whatever the system writes.
inline RunResult Pdfseal(std::vector<std::string> args, const std::string& input = {}) {
  RunResult r = PdfsealBytes(std::move(args), input);
#ifdef _WIN32
  for (std::string* text : {&r.out, &r.err}) {
    std::string lf;
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lf += (*text)[i];
    *text = std::move(lf);
  }
#endif
  return r;
}

// Value of a Python expression over the parsed JSON text `d`; "" when python3 is missing,
// "PARSE ERROR" when the text is not JSON. An independent parser judges our writer.
inline std::string JsonQuery(const std::string& json, const std::string& expression) {
  if (!HaveTool("python3")) return {};
  RunResult r = Run({"python3", "-c",
                     "import json,sys\n"
                     "try:\n d=json.load(sys.stdin)\n"
                     "except ValueError:\n print('PARSE ERROR'); sys.exit(0)\n"
                     "print(" +
                         expression + ")"},
                    json);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Output with the alignment of "Label:   value" rows taken out ("Label: value"), so that
// expectations do not depend on the longest label of a table.
inline std::string Unaligned(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ' ') {
      while (i + 2 < text.size() && text[i + 2] == ' ') ++i;
    }
  }
  return out;
}

// The test signer's key and certificate as PEM files in dir; returns {key, cert}.
inline std::pair<std::string, std::string> WritePemKey(const TempDir& dir, int index = 0) {
  const TestIdentity& id = TestSigner(index);
  const std::string key = dir.File("key" + std::to_string(index) + ".pem");
  const std::string cert = dir.File("cert" + std::to_string(index) + ".pem");
  WriteFile(key, Pem("RSA PRIVATE KEY", id.privateKeyDer));  // i2d_PrivateKey: PKCS#1
  WriteFile(cert, Pem("CERTIFICATE", id.certificateDer));
  return {key, cert};
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(m_name); }

 private:
  const char* m_name;
};

}  // namespace seal::test
