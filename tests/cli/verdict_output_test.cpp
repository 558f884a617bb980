// How verify shows what other tools signed: a document time-stamp as a time-stamp with its
// time, and a failed value with the kind of failure, in text and in JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_helpers.h"
#include "foreign_value_fixture.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;

// The fixture needs openssl to make the foreign values and python3 to read the JSON.
class VerdictOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("openssl") || !HaveTool("python3")) GTEST_SKIP() << "openssl or python3 missing";
  }
  TempDir dir;
};

TEST_F(VerdictOutput, DocumentTimestampShowsItsTime) {
  ForeignValueFile file(dir);
  // The first callback rewrites the SubFilter in the file's bytes; the second produces the value
  // from the covered bytes.
  file.Resign([](std::string& b) { ForeignValueFile::SetSubFilter(b, "ETSI.RFC3161"); },
              [&](const std::string& covered) { return file.TimestampToken(covered); });
  RunResult json = Pdfseal({"verify", "--json", file.Path()});
  EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
  EXPECT_EQ(JsonQuery(json.out,
                      "[(s['kind'], s['subFilter'], s['signer'], s['valid'], s['problemKind'], "
                      "len(s['timestampTime'])) for s in d['signatures']]"),
            "[('document time-stamp', 'ETSI.RFC3161', 'Test TSA', True, '', 20)]");
  RunResult text = Pdfseal({"verify", file.Path()});
  EXPECT_EQ(text.exitCode, 0);
  const std::string out = Unaligned(text.out);
  EXPECT_THAT(out, HasSubstr("Signature 1 (document time-stamp)\n"));
  EXPECT_THAT(
      out, HasSubstr("  Time-stamp: " + JsonQuery(json.out, "d['signatures'][0]['timestampTime']") +
                     " (the authority's time)\n"));
  EXPECT_THAT(out, HasSubstr("  Valid: yes\n"));
}

TEST_F(VerdictOutput, FailedValueSaysWhichCheckFailed) {
  ForeignValueFile file(dir);
  // -nocerts leaves the signer's certificate out of the CAdES value, so the check has no
  // certificate to verify against.
  file.Resign([](std::string& b) { ForeignValueFile::SetSubFilter(b, "ETSI.CAdES.detached"); },
              [&](const std::string& covered) { return file.Cades(covered, {"-nocerts"}); });
  RunResult json = Pdfseal({"verify", "--json", file.Path()});
  // A failed value makes verify exit with 1.
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(JsonQuery(json.out,
                      "[(s['kind'], s['valid'], s['problemKind'], s['problem']) "
                      "for s in d['signatures']]"),
            "[('signature', False, 'missing certificate', \"missing certificate: the signer's "
            "certificate is not in the signature\")]");
  RunResult text = Pdfseal({"verify", file.Path()});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_THAT(Unaligned(text.out),
              HasSubstr("  Valid: no (missing certificate: the signer's certificate is not in "
                        "the signature)\n"));
}

}  // namespace
}  // namespace seal::test
