#pragma once
// Signature values other tools make, over the byte ranges of a file our writer laid out: the
// file is signed with room to spare, then its value is replaced by one OpenSSL's command line
// makes over the same covered bytes.
#include <functional>
#include <string>
#include <vector>

#include "engine/crypto.h"
#include "test_util.h"

namespace seal::test {

// Runs a tool that must succeed; its standard output.
std::string RunTool(const std::vector<std::string>& argv);

class ForeignValueFile {
 public:
  // A signed copy of the bundled example in dir ("doc.pdf"); a certification when certify.
  explicit ForeignValueFile(const TempDir& dir, bool certify = false);

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_dir.File(name); }

  // Replaces the value over the same byte ranges: edit changes the signed bytes first (keeping
  // their length), then value gets the file holding the covered bytes and returns the DER.
  void Resign(const std::function<void(std::string&)>& edit,
              const std::function<std::string(const std::string& covered)>& value);
  // Renames the sub-filter in place, the name padded to the old one's length.
  static void SetSubFilter(std::string& bytes, const std::string& name);

  // A CAdES value (signing-certificate-v2, signing time) of the test signer; extra options
  // go to openssl cms as they are.
  std::string Cades(const std::string& covered, const std::vector<std::string>& extra = {}) const;
  // An RFC 3161 time-stamp token over the covered bytes from a throw-away authority
  // ("tsa.pem"), with its certificate in the token.
  std::string TimestampToken(const std::string& covered) const;

 private:
  const TempDir& m_dir;
  std::string m_path;
  engine::ByteRanges m_ranges;
};

}  // namespace seal::test
