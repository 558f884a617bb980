// Saves that fail part-way and two processes sealing one file at once: the file is always either
// as it was or carries exactly the seals of the calls that reported success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PdfSealMerge.h"
#include "bmp_fixture.h"
#include "engine/document.h"
#include "engine/packet_codec.h"
#include "merge/merge.h"
#include "merge/seal_description.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_util.h"

namespace seal {
namespace {

std::string Description(int seals) {
  const std::string image = test::HexText(test::SolidBmp(40, 30, 96, {200, 0, 0}));
  std::string xml = "<seals>";
  for (int i = 0; i < seals; ++i) {
    xml += "<seal sealID=\"s" + std::to_string(i) + "\" sealUser=\"u\" pn=\"1\" x=\"" +
           std::to_string(50 + i) + "\" y=\"100\" w=\"40\" h=\"30\"><SealImage>" + image +
           "</SealImage><Signdat>AB</Signdat><Cert>CD</Cert></seal>";
  }
  return xml + "</seals>";
}

std::string Description64(int seals) { return engine::EncodeStream(Description(seals)); }

void SignKind0(const std::string& path) { test::SignPdf(path); }

void MergeOne(const std::string& path) { merge::MergeSeal(path, Description64(1)); }

// Runs fn in a child process and returns its exit status (-1 when it did not exit normally).
int InChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = fn();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectQpdfClean(const std::string& path) {
  if (!test::HaveTool("qpdf")) return;
  const auto run = test::Run({"qpdf", "--check", path});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

struct Operation {
  const char* name;
  void (*run)(const std::string& path);
};
void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }
const Operation kOperations[] = {{"MergeSeal", MergeOne}, {"Kind0Signature", SignKind0}};

class FailedSaveTest : public ::testing::TestWithParam<Operation> {
 protected:
  void TearDown() override { platform::InjectWriteFailureAfter(-1); }
  test::TempDir dir;
};

// Every write limit from nothing up to the whole update: each failure must leave the original
// bytes, whether it hits the update's body, its table or the patch of a signature value.
TEST_P(FailedSaveTest, EveryInjectedFailureLeavesTheFileAsItWas) {
  const std::string path = dir.File("doc.pdf");
  test::CopySample(path);
  const std::string before = test::ReadFile(path);
  int failures = 0;
  for (int64_t limit = 0;; limit += 97) {
    ASSERT_LT(limit, 1 << 20) << "the save never succeeded";
    platform::InjectWriteFailureAfter(limit);
    try {
      GetParam().run(path);
    } catch (const platform::FileError& e) {
      platform::InjectWriteFailureAfter(-1);
      ++failures;
      ASSERT_EQ(test::ReadFile(path), before) << "after failing at " << limit;
      continue;
    }
    platform::InjectWriteFailureAfter(-1);
    break;
  }
  EXPECT_GT(failures, 10);
  const std::string after = test::ReadFile(path);
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  ExpectQpdfClean(path);
}

// A real short write from the kernel: the file may grow only by a few bytes, as on a nearly
// full disk. Runs in a child because the limit cannot be lifted again.
TEST_P(FailedSaveTest, FileSizeLimitLeavesTheFileAsItWas) {
  const std::string path = dir.File("doc.pdf");
  test::CopySample(path);
  const std::string before = test::ReadFile(path);
  const int code = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = before.size() + 300;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 98;
    try {
      GetParam().run(path);
    } catch (const platform::FileError& e) {
      return e.Error() == EFBIG ? 0 : 97;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::ReadFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(Saves, FailedSaveTest, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// A seal written through the engine, paused with the file held between opening and saving.
void SealWhileHeld(const std::string& path, const std::function<void()>& pause) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  const merge::Description d = merge::ParseDescription(Description(1));
  engine::TElPDFSignature& e = doc.Signature(doc.AddSignature());
  e.kind = engine::EntryKind::SealRecord;
  e.fieldName = "held";
  e.sealRecord = merge::BuildRecord(d.elements[0], file.Size());
  e.widget.appearanceMode = 2;
  e.widget.autoSize = e.widget.autoPosition = false;
  e.widget.x = 10, e.widget.y = 10, e.widget.width = 40, e.widget.height = 30;
  e.widget.imageData = test::SolidBmp(40, 30, 96, {0, 0, 200});
  pause();
  doc.Close(true);
}

TEST(ConcurrentSeal, SecondWriterFailsWhileTheFirstHoldsTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("doc.pdf");
  test::CopySample(path);
  const std::string before = test::ReadFile(path);
  test::PausedChild sealer([&](const auto& pause) { SealWhileHeld(path, pause); });
  EXPECT_EQ(::MergeSeal(path.c_str(), Description64(1).c_str()), 2);
  EXPECT_EQ(::GetSealCount(path.c_str()), 0);  // queries fail too while a writer holds it
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(sealer.Release(), 0);

  EXPECT_EQ(::GetSealCount(path.c_str()), 1);
  ExpectQpdfClean(path);
}

// Two merge calls released at the same moment: whichever order the scheduler picks, each call
// either added all its seals or failed with 2, and the file holds exactly the successful ones.
TEST(ConcurrentSeal, RacingMergeCallsKeepTheFileConsistent) {
  constexpr int kSeals = 20;
  const std::string description = Description64(kSeals);
  test::TempDir dir;
  for (int round = 0; round < 4; ++round) {
    const std::string path = dir.File("race" + std::to_string(round) + ".pdf");
    test::CopySample(path);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t pids[2];
    for (pid_t& pid : pids) {
      pid = fork();
      if (pid == 0) {
        close(start[1]);
        char c;
        (void)!read(start[0], &c, 1);  // end of file once the parent lets go
        _exit(::MergeSeal(path.c_str(), description.c_str()));
      }
    }
    close(start[0]);
    close(start[1]);
    int successes = 0;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const int result = WEXITSTATUS(status);
      EXPECT_TRUE(result == 0 || result == 2) << result;
      successes += result == 0;
    }
    EXPECT_GE(successes, 1);
    EXPECT_EQ(::GetSealCount(path.c_str()), successes * kSeals) << "round " << round;
    ExpectQpdfClean(path);
  }
}

}  // namespace
}  // namespace seal
