/*
 * Checks temporary-file handling: the folder comes from TMPDIR with a trailing slash, or "/tmp/"
 * when TMPDIR is unset. Stems are ten characters drawn without repeats from a 62-character
 * alphabet, and created files are new, empty and mode 0600. TempFileGuard removes a file when it
 * leaves scope, and RemoveOnInterrupt removes it on SIGINT or SIGTERM. The fixture points TMPDIR
 * at its own folder and afterwards restores the old value or unsets it.
 */
#include "platform/temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "test_util.h"

namespace seal::platform {
namespace {

// Digits, then lower case, then upper case letters: 62 characters.
const std::string kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Points TMPDIR at a private folder for the life of the fixture.
class TempTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the value and its presence are saved, because an unset TMPDIR is restored by unsetting,
    // not by an empty value.
    const char* old = std::getenv("TMPDIR");
    m_old = old ? old : "";
    m_hadOld = old != nullptr;
    setenv("TMPDIR", m_dir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_hadOld) {
      setenv("TMPDIR", m_old.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  test::TempDir m_dir;
  std::string m_old;
  bool m_hadOld = false;
};

TEST_F(TempTest, FolderComesFromTmpdirWithSlash) {
  // A TMPDIR without a trailing slash gets one, and one that already ends in a slash is kept as
  // is.
  EXPECT_EQ(TempFolder(), m_dir.Path().string() + "/");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(TempFolder(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST_F(TempTest, StemsAreTenDistinctAlphabetCharacters) {
  // A fixed seed makes the 2000 draws the same on every run.
  std::mt19937 random(7);
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string stem = RandomStem(random);
    ASSERT_EQ(stem.size(), 10u);
    std::set<char> chars(stem.begin(), stem.end());
    // A stem has ten distinct characters exactly when the set of its characters also has size 10.
    EXPECT_EQ(chars.size(), 10u) << stem;
    for (char c : stem) ASSERT_NE(kAlphabet.find(c), std::string::npos) << stem;
    seen.insert(chars.begin(), chars.end());
  }
  // Across 2000 stems all 62 characters appear at least once.
  EXPECT_EQ(seen.size(), kAlphabet.size());  // every character can be drawn
  std::mt19937 a(42), b(42);
  EXPECT_EQ(RandomStem(a), RandomStem(b));  // the injected source decides the name
}

TEST_F(TempTest, CreatedFilesArePrivateNewAndRemovedByTheGuard) {
  std::set<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    std::string path = CreateTempFile(".bmp");
    TempFileGuard guard(path);
    ASSERT_EQ(path.rfind(TempFolder(), 0), 0u);
    // 14 beyond the folder: a 10-character stem plus the 4-character ".bmp".
    ASSERT_EQ(path.size(), TempFolder().size() + 14);
    ASSERT_EQ(path.substr(path.size() - 4), ".bmp");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 50u);
  // Each guard left scope at the end of its iteration, so none of the 50 files remains.
  for (const auto& path : paths) EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
}

TEST_F(TempTest, CreationFailsWhenTheFolderIsMissing) {
  setenv("TMPDIR", m_dir.File("nowhere").c_str(), 1);
  EXPECT_THROW(CreateTempFile(".bmp"), std::runtime_error);
}

// A stopped command leaves no copy behind: the signal removes the file, then ends the process
// as the signal says.
TEST_F(TempTest, InterruptRemovesTheFileAndStillEndsTheProcess) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // CreateTempFileIn takes a folder, a prefix and a suffix.
    const std::string path = CreateTempFileIn(m_dir.Path().string(), ".out.pdf.", ".tmp");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The guard is set up only in the child, so the test process keeps its own signal handling.
      RemoveOnInterrupt guard(path);
      ::raise(signal);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFSIGNALED with the same signal shows the process still ended by the signal instead of
    // exiting.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
  }
}

TEST_F(TempTest, ANameInAFolderNeverFollowsALink) {
  const std::string path = CreateTempFileIn(m_dir.Path().string(), "p.", ".tmp");
  EXPECT_EQ(path.rfind(m_dir.Path().string() + "/p.", 0), 0u);
  struct stat st {};
  // lstat does not follow links, so S_ISREG shows the name itself is a regular file.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace seal::platform
