// A document signed by poppler's pdfsig: pdfsig and we agree that it is valid, we name the
// certificate's subject as the signer, and trust follows the anchors we are given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_helpers.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;

// The fixture builds an NSS database with an empty password and imports the test key as signer 0.
// pdfsig signs the sample with it, and the signature must validate. Signer 0's and signer 1's
// certificates are saved as PEM trust anchors.
class PdfsigSigned : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdfsig", "certutil", "pk12util", "python3"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    // The "sql:" prefix selects NSS's SQLite database format in the nss folder.
    const std::string nss = "sql:" + dir.File("nss");
    std::filesystem::create_directory(dir.File("nss"));
    ASSERT_EQ(test::Run({"certutil", "-N", "-d", nss, "--empty-password"}).exitCode, 0);
    WriteTestPkcs12(dir.File("k.p12"), "pw", 0);
    ASSERT_EQ(
        test::Run({"pk12util", "-i", dir.File("k.p12"), "-d", nss, "-W", "pw", "-K", ""}).exitCode,
        0);
    pdf = dir.File("signed.pdf");
    RunResult s =
        test::Run({"pdfsig", "-nssdir", nss, "-add-signature", "-nick", "seal test", kSample, pdf});
    ASSERT_EQ(s.exitCode, 0) << s.out << s.err;
    RunResult p = test::Run({"pdfsig", "-nssdir", nss, pdf});
    ASSERT_THAT(p.out, HasSubstr("Signature Validation: Signature is Valid."));
    WriteFile(dir.File("anchor.pem"), Pem("CERTIFICATE", TestSigner(0).certificateDer));
    WriteFile(dir.File("other.pem"), Pem("CERTIFICATE", TestSigner(1).certificateDer));
  }

  TempDir dir;
  std::string pdf;
};

// With no anchor, trust is "not checked" and the exit code is 0. Signer 0's anchor gives
// "trusted". Signer 1's anchor gives "untrusted" and exit 1, although the signature stays intact
// and valid with no modifications.
TEST_F(PdfsigSigned, ValidSignedByTheCertificateAndTrustedOnlyByItsAnchor) {
  struct Case {
    std::vector<std::string> trust;
    int exitCode;
    const char* trusted;
  };
  const Case cases[] = {
      {{}, 0, "not checked"},
      {{"--trust", dir.File("anchor.pem")}, 0, "trusted"},
      {{"--trust", dir.File("other.pem")}, 1, "untrusted"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"verify", "--json", pdf};
    args.insert(args.end(), c.trust.begin(), c.trust.end());
    RunResult v = Pdfseal(args);
    EXPECT_EQ(v.exitCode, c.exitCode) << v.out << v.err;
    EXPECT_EQ(JsonQuery(v.out,
                        "[(s['signer'], s['intact'], s['valid'], s['trusted'], "
                        "s['modifications']['level']) for s in d['signatures']]"),
              "[('Seal Test Signer 0', True, True, '" + std::string(c.trusted) + "', 'none')]");
  }
}

}  // namespace
}  // namespace seal::test
