/*
 * Signs a copy of the bundled example with the engine, then lets a test swap the signature value
 * for one that OpenSSL's command line makes over the same covered bytes. The constructor signs
 * with a time-stamp client that always fails, so the placeholder keeps the room a token would
 * need. It then reopens the file read-only to record the signature's two byte ranges, and writes
 * the test signer's key and certificate as PEM beside the file for openssl cms. Resign uses those
 * ranges to cut out the covered bytes and to write the new hex value into the gap between them.
 * Cades and TimestampToken make such values by running openssl through RunTool.
 */
#include "foreign_value_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_pki.h"

namespace seal::test {

namespace {

// Leaves the room a time-stamp token would take in the placeholder, then does without one.
struct Offline : engine::TElPDFTSPClient {
  std::string Timestamp(engine::DigestAlgorithm, std::string_view) override {
    // IgnoreTimestampFailure is set on the handler, so this exception lets signing go on without a
    // token.
    throw std::runtime_error("offline");
  }
};

// Each byte becomes two upper-case digits, high half first: 200 gives "C8", since 200 >> 4 is 12
// and 200 & 15 is 8.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

// This uses EXPECT rather than ASSERT, so a failing tool marks the test failed but its output is
// still returned and the caller carries on.
std::string RunTool(const std::vector<std::string>& argv) {
  RunResult r = Run(argv);
  EXPECT_EQ(r.exitCode, 0) << argv.at(0) << " " << argv.at(1) << ": " << r.err;
  return r.out;
}

ForeignValueFile::ForeignValueFile(const TempDir& dir, bool certify)
    : m_dir(dir), m_path(dir.File("doc.pdf")) {
  CopySample(m_path);
  engine::TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = TestStore(0);
  handler.Digest = engine::DigestAlgorithm::SHA256;
  Offline offline;
  handler.TSPClient = &offline;
  handler.IgnoreTimestampFailure = true;
  {
    // This handle and document end with the block, so they are gone before the file is reopened
    // for reading below.
    auto file = platform::File::Open(m_path, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument doc;
    doc.Open(file);
    engine::TElPDFSignature& sig = doc.Signature(doc.AddSignature());
    sig.kind = engine::EntryKind::Signature;
    sig.handler = &handler;
    sig.certificationLevel = certify ? 1 : 0;
    sig.mdpPermissions = 2;
    sig.invisible = true;
    sig.signingTime = platform::Now();
    doc.Close(true);
  }
  {
    auto file = platform::File::Open(m_path, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file);
    // These are two (offset, length) pairs around the value placeholder, and Resign reuses them as
    // they are.
    m_ranges = doc.LoadedSignatures().at(0)->byteRanges;
  }
  WriteFile(File("key.pem"), Pem("RSA PRIVATE KEY", TestSigner(0).privateKeyDer));
  WriteFile(File("cert.pem"), Pem("CERTIFICATE", TestSigner(0).certificateDer));
}

void ForeignValueFile::Resign(const std::function<void(std::string&)>& edit,
                              const std::function<std::string(const std::string&)>& value) {
  std::string bytes = ReadFile(m_path);
  edit(bytes);
  // The edit must keep the file's length, because these ranges were recorded at signing and are
  // not recomputed.
  const auto& [off0, len0] = m_ranges.at(0);
  const auto& [off1, len1] = m_ranges.at(1);
  WriteFile(File("covered"),
            bytes.substr(size_t(off0), size_t(len0)) + bytes.substr(size_t(off1), size_t(len1)));
  const std::string hex = Hex(value(File("covered")));
  // The gap between the ranges holds "<", the hex value and ">", and room leaves out the two
  // delimiters. Writing at len0 + 1 takes the first range to start at offset 0. For example, len0
  // 1000 and off1 20002 give a 19002-byte gap, a room of 19000, and hex starting at byte 1001.
  const size_t room = size_t(off1 - len0) - 2;
  // A value too large stops Resign here and leaves the file unwritten.
  ASSERT_LE(hex.size(), room);
  // Trailing '0' digits fill the rest of the room, so the file length stays the same.
  bytes.replace(size_t(len0) + 1, room, hex + std::string(room - hex.size(), '0'));
  WriteFile(m_path, bytes);
}

void ForeignValueFile::SetSubFilter(std::string& bytes, const std::string& name) {
  const std::string old = "adbe.pkcs7.detached";
  // The last occurrence in the file is the one renamed.
  const size_t at = bytes.rfind(old);
  ASSERT_NE(at, std::string::npos);
  ASSERT_LE(name.size(), old.size());
  std::string padded = name;
  // Padding with spaces keeps the byte length, so the signature's ranges stay valid.
  // "ETSI.CAdES.detached" has 19 characters like the old name and needs no padding.
  padded.resize(old.size(), ' ');
  bytes.replace(at, old.size(), padded);
}

std::string ForeignValueFile::Cades(const std::string& covered,
                                    const std::vector<std::string>& extra) const {
  // -binary keeps openssl from translating line endings in the covered bytes, and -cades adds the
  // signing-certificate-v2 attribute.
  std::vector<std::string> argv{"openssl",
                                "cms",
                                "-sign",
                                "-binary",
                                "-in",
                                covered,
                                "-md",
                                "sha256",
                                "-cades",
                                "-signer",
                                File("cert.pem"),
                                "-inkey",
                                File("key.pem"),
                                "-outform",
                                "DER",
                                "-out",
                                File("value.der")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  RunTool(argv);
  return ReadFile(File("value.der"));
}

std::string ForeignValueFile::TimestampToken(const std::string& covered) const {
  // A new self-signed authority is made on each call; openssl ts -reply needs its signer to carry
  // the timeStamping extended key usage marked critical.
  RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", File("tsa.key"),
           "-out", File("tsa.pem"), "-subj", "/CN=Test TSA", "-days", "30", "-addext",
           "extendedKeyUsage=critical,timeStamping"});
  WriteFile(File("serial"), "01\n");
  WriteFile(File("ts.cnf"), "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + File("serial") +
                                "\ncrypto_device = builtin\nsigner_digest = sha256\n"
                                "default_policy = 1.2.3.4.1\ndigests = sha256\n"
                                "ess_cert_id_alg = sha256\n");
  // -cert asks for the authority's certificate in the token, and -no_nonce leaves the nonce out.
  RunTool({"openssl", "ts", "-query", "-data", covered, "-sha256", "-cert", "-no_nonce", "-out",
           File("q.tsq")});
  // -token_out writes the bare token rather than the whole time-stamp response.
  RunTool({"openssl", "ts", "-reply", "-queryfile", File("q.tsq"), "-signer", File("tsa.pem"),
           "-inkey", File("tsa.key"), "-config", File("ts.cnf"), "-token_out", "-out",
           File("token.der")});
  return ReadFile(File("token.der"));
}

}  // namespace seal::test
