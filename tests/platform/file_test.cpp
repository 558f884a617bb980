// Deny-write sharing, positioned I/O and the write-failure hook.
#include "platform/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>

#include "test_util.h"

namespace seal::platform {
namespace {

using ::testing::HasSubstr;

// Opens the file in a forked child; returns the child's errno (0 when the open worked).
int OpenInChild(const std::string& path, OpenMode mode) {
  // The child maps a FileError with errno 0 to 255 and any other exception to 254, so exit code 0
  // means success only; _exit skips destructors and atexit handlers inherited from the test
  // process.
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      File::Open(path, mode);
    } catch (const FileError& e) {
      code = e.Error() ? e.Error() : 255;
    } catch (...) {
      code = 254;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1; WEXITSTATUS keeps only the low 8 bits, enough for these
  // errno values.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opens the file on another thread; same result convention.
int OpenInThread(const std::string& path, OpenMode mode) {
  // Capturing by reference works here because get() waits for the lambda to finish; an exception
  // other than FileError is rethrown from get().
  return std::async(std::launch::async,
                    [&] {
                      try {
                        File::Open(path, mode);
                        return 0;
                      } catch (const FileError& e) {
                        return e.Error();
                      }
                    })
      .get();
}

class FileTest : public ::testing::Test {
 protected:
  // Every test starts from the ten bytes "0123456789".
  void SetUp() override { test::WriteFile(m_path, "0123456789"); }
  // Turns the injected write failure off even when a test ends early.
  void TearDown() override { InjectWriteFailureAfter(-1); }
  test::TempDir m_dir;
  std::string m_path = m_dir.File("doc.pdf");
};

TEST_F(FileTest, SecondWriterFailsInThreadAndProcessUntilClosed) {
  File writer = File::Open(m_path, OpenMode::ReadWriteDenyWrite);
  // The refusal holds for another thread of this process as well as for another process, both
  // reporting EAGAIN.
  EXPECT_EQ(OpenInThread(m_path, OpenMode::ReadWriteDenyWrite), EAGAIN);
  EXPECT_EQ(OpenInChild(m_path, OpenMode::ReadWriteDenyWrite), EAGAIN);
  EXPECT_EQ(OpenInChild(m_path, OpenMode::CreateDenyWrite), EAGAIN);
  EXPECT_EQ(test::ReadFile(m_path), "0123456789");  // not truncated by the refused create
  try {
    File::Open(m_path, OpenMode::ReadWriteDenyWrite);
    FAIL() << "second writer opened";
  } catch (const FileError& e) {
    // The message names the path, says "in use" and includes the system error text.
    EXPECT_THAT(e.what(), HasSubstr(m_path));
    EXPECT_THAT(e.what(), HasSubstr("in use"));
    EXPECT_THAT(e.what(), HasSubstr("Resource temporarily unavailable"));
  }
  writer.Close();
  // Once the writer is closed, both a thread and a child can open for writing.
  EXPECT_EQ(OpenInThread(m_path, OpenMode::ReadWriteDenyWrite), 0);
  EXPECT_EQ(OpenInChild(m_path, OpenMode::ReadWriteDenyWrite), 0);
}

TEST_F(FileTest, ReadersShareButExcludeWriters) {
  {
    // The inner scope closes the writer before the reader opens.
    File writer = File::Open(m_path, OpenMode::ReadWriteDenyWrite);
    EXPECT_EQ(OpenInThread(m_path, OpenMode::ReadOnly), EAGAIN);
    EXPECT_EQ(OpenInChild(m_path, OpenMode::ReadOnly), EAGAIN);
  }
  File reader = File::Open(m_path, OpenMode::ReadOnly);
  EXPECT_EQ(OpenInThread(m_path, OpenMode::ReadOnly), 0);
  EXPECT_EQ(OpenInChild(m_path, OpenMode::ReadOnly), 0);
  // An open reader also keeps a writer in another process out.
  EXPECT_EQ(OpenInChild(m_path, OpenMode::ReadWriteDenyWrite), EAGAIN);
}

TEST_F(FileTest, ReadOnlyOrMissingFileCannotBeOpenedForWriting) {
  // Mode 0444 makes the file read-only, so opening for writing reports EACCES while opening
  // read-only still works.
  ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
  try {
    File::Open(m_path, OpenMode::ReadWriteDenyWrite);
    FAIL() << "read-only file opened for writing";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Error(), EACCES);
    EXPECT_THAT(e.what(), HasSubstr("Permission denied"));
  }
  EXPECT_NO_THROW(File::Open(m_path, OpenMode::ReadOnly));

  try {
    File::Open(m_dir.File("missing.pdf"), OpenMode::ReadWriteDenyWrite);
    FAIL() << "missing file opened";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Error(), ENOENT);
    EXPECT_THAT(e.what(), HasSubstr("missing.pdf"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
}

TEST_F(FileTest, ReadWriteTruncateAndCreate) {
  File file = File::Open(m_path, OpenMode::ReadWriteDenyWrite);
  EXPECT_EQ(file.Size(), 10);
  char buffer[8] = {};
  // Asking for 8 bytes at offset 6 of a 10-byte file gives 4.
  EXPECT_EQ(file.ReadAt(6, buffer, sizeof buffer), 4u);  // short only at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // Writing at offset 10 grows the file to 12 bytes; truncating to 11 keeps only "a".
  file.WriteAt(10, "ab", 2);
  file.Truncate(11);
  file.Sync();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(test::ReadFile(m_path), "0123456789a");

  // CreateDenyWrite empties an existing file to size 0 and creates a missing one.
  File created = File::Open(m_path, OpenMode::CreateDenyWrite);
  EXPECT_EQ(created.Size(), 0);
  File fresh = File::Open(m_dir.File("new.pdf"), OpenMode::CreateDenyWrite);
  EXPECT_TRUE(fresh.IsOpen());
}

TEST_F(FileTest, InjectedFailureWritesUpToTheLimitThenReportsNoSpace) {
  File file = File::Open(m_path, OpenMode::ReadWriteDenyWrite);
  // A limit of 5 bytes in all: "abc" passes, "defg" would reach 7, so only "de" is written before
  // ENOSPC, as the final content shows.
  InjectWriteFailureAfter(5);
  file.WriteAt(0, "abc", 3);
  try {
    file.WriteAt(3, "defg", 4);
    FAIL() << "write passed the injected limit";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Error(), ENOSPC);
    EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
  }
  // Once the limit is reached, even a 1-byte write fails until -1 turns the injection off.
  EXPECT_THROW(file.WriteAt(0, "x", 1), FileError);
  InjectWriteFailureAfter(-1);
  file.WriteAt(9, "Z", 1);
  EXPECT_EQ(test::ReadFile(m_path), "abcde5678Z");
}

}  // namespace
}  // namespace seal::platform
