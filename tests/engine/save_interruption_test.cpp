// A save stopped, failed or killed at any point before its update is in the file leaves the
// file byte for byte as it was, for seals and for PDF signatures alike.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "expect.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::engine {
namespace {

enum class Operation { Seal, Signature, Certification };

const char* NameOf(Operation o) {
  switch (o) {
    case Operation::Seal:
      return "seal";
    case Operation::Signature:
      return "signature";
    case Operation::Certification:
      return "certification";
  }
  return "";
}

// Opens the file, queues one entry of the operation and closes with saving; the hooks are set
// after the open so that only the save reports to them.
void Save(const std::string& path, Operation op, const ProgressFn& progress,
          const SaveStepFn& step) {
  TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = test::TestStore();
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  TElPDFDocument doc;
  doc.Open(file);
  TElPDFSignature& e = doc.Signature(doc.AddSignature());
  e.signingTime = {2024, 5, 6, 7, 8, 9};
  if (op == Operation::Seal) {
    e.kind = EntryKind::SealRecord;
    e.fieldName = "S";
    e.sealRecord = "<Seal/>";
    e.widget.autoSize = false;
    e.widget.autoPosition = false;
    e.widget.appearanceMode = 2;
    e.widget.imageData = test::SolidBmp(8, 8, 96, {255, 0, 0});
  } else {
    e.kind = EntryKind::Signature;
    e.handler = &handler;
    e.certificationLevel = op == Operation::Certification ? 1 : 0;
    e.mdpPermissions = 2;
  }
  doc.onProgress = progress;
  doc.onSaveStep = step;
  doc.Close(true);
}

class SaveInterruptionTest : public ::testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    test::CopySample(path);
    before = test::ReadFile(path);
  }
  test::TempDir dir;
  std::string path = dir.File("doc.pdf");
  std::string before;
};

TEST_P(SaveInterruptionTest, CancelAtAnyProgressPointLeavesTheFile) {
  // A save that runs through, to learn the points it reports and that it really writes.
  std::vector<int> points;
  Save(path, GetParam(),
       [&](int percent) {
         points.push_back(percent);
         return true;
       },
       {});
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points.back(), 100);
  const std::string saved = test::ReadFile(path);
  EXPECT_GT(saved.size(), before.size());
  EXPECT_EQ(saved.compare(0, before.size(), before), 0);

  for (size_t stopAt : {size_t(0), points.size() / 2, points.size() - 1}) {
    SCOPED_TRACE("stop at " + std::to_string(points[stopAt]) + " %");
    test::WriteFile(path, before);
    size_t call = 0;
    EXPECT_THROW_MSG(Save(path, GetParam(), [&](int) { return call++ != stopAt; }, {}), EElPDFError,
                     "Interrupted by user");
    EXPECT_EQ(test::ReadFile(path), before);
  }
}

// The steps a save of this operation goes through.
std::vector<SaveStep> StepsOf(Operation op) {
  if (op == Operation::Seal) return {SaveStep::Built, SaveStep::Written};
  return {SaveStep::Built, SaveStep::Digested, SaveStep::Signed, SaveStep::Written};
}

TEST_P(SaveInterruptionTest, FailureAtEveryStepLeavesTheFile) {
  for (SaveStep failAt : StepsOf(GetParam())) {
    SCOPED_TRACE(int(failAt));
    std::vector<SaveStep> seen;
    EXPECT_THROW(Save(path, GetParam(), {},
                      [&](SaveStep s) {
                        seen.push_back(s);
                        if (s == failAt) throw std::runtime_error("injected");
                      }),
                 std::runtime_error);
    EXPECT_EQ(seen.back(), failAt);
    EXPECT_EQ(test::ReadFile(path), before);
  }
}

// A signal that ends the process before the update is written: nothing was written, so no
// update with an empty signature value can stay behind.
TEST_P(SaveInterruptionTest, SignalBeforeTheWriteLeavesTheFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (SaveStep killAt : StepsOf(GetParam())) {
    if (killAt == SaveStep::Written) continue;
    SCOPED_TRACE(int(killAt));
    EXPECT_EXIT(Save(path, GetParam(), {},
                     [&](SaveStep s) {
                       if (s == killAt) std::raise(SIGTERM);
                     }),
                ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(test::ReadFile(path), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, SaveInterruptionTest,
                         ::testing::Values(Operation::Seal, Operation::Signature,
                                           Operation::Certification),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace seal::engine
