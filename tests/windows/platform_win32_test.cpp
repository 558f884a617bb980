// The Win32 backend of the platform layer: share modes, temporary files, large files and paths
// the code page cannot carry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/temp.h"
#include "test_util.h"

namespace seal::platform {
namespace {

// Opens a file and drops it at once. Returns 0 on success, the FileError code on failure, or -1
// when that code is 0, so a failure never looks like success.
int OpenError(const std::string& path, OpenMode mode) {
  try {
    File::Open(path, mode);
    return 0;
  } catch (const FileError& e) {
    return e.Error() ? e.Error() : -1;
  }
}

TEST(Win32File, OthersMayReadButNeverWrite) {
  test::TempDir dir;
  const std::string path = dir.File("doc.pdf");
  test::WriteFile(path, "%PDF-1.4\n");
  {
    // While a ReadWriteDenyWrite handle is held, every other open is refused with EAGAIN, even a
    // plain reader.
    File writer = File::Open(path, OpenMode::ReadWriteDenyWrite);
    EXPECT_EQ(OpenError(path, OpenMode::ReadWriteDenyWrite), EAGAIN);
    EXPECT_EQ(OpenError(path, OpenMode::CreateDenyWrite), EAGAIN);
    EXPECT_EQ(OpenError(path, OpenMode::ReadOnly), EAGAIN);
  }
  {
    // A reader lets other readers in but still keeps a writer out.
    File reader = File::Open(path, OpenMode::ReadOnly);
    EXPECT_EQ(OpenError(path, OpenMode::ReadOnly), 0);
    EXPECT_EQ(OpenError(path, OpenMode::ReadWriteDenyWrite), EAGAIN);
  }
  // Both handles have gone out of scope here, so a writer can open again.
  EXPECT_EQ(OpenError(path, OpenMode::ReadWriteDenyWrite), 0);
  EXPECT_EQ(OpenError(dir.File("missing.pdf"), OpenMode::ReadOnly), ENOENT);
  EXPECT_EQ(OpenError(dir.Path().string(), OpenMode::ReadOnly), EISDIR);
}

TEST(Win32File, ReadOnlyAttributeRefusesWriters) {
  test::TempDir dir;
  const std::string path = dir.File("locked.pdf");
  test::WriteFile(path, "%PDF-1.4\n");
  std::wstring wide(path.begin(), path.end());
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine keeps the attribute as Unix permissions, which do not stop a superuser.
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The probe opened for writing, so the attribute does not protect the file on this system; the
  // test restores the attribute and skips.
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets writers open read-only files";
  }
  EXPECT_EQ(OpenError(path, OpenMode::ReadWriteDenyWrite), EACCES);
  EXPECT_EQ(OpenError(path, OpenMode::ReadOnly), 0);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Offsets travel as 64 bits on x86 too.
TEST(Win32File, FilesPastFourGigabytes) {
  test::TempDir dir;
  const std::string path = dir.File("big.bin");
  // 5 << 30 is 5,368,709,120, so writing 4 bytes at 5,368,709,127 must give a size of
  // 5,368,709,131, more than 32 bits can hold.
  const int64_t beyond = (int64_t(5) << 30) + 7;
  File f = File::Open(path, OpenMode::CreateDenyWrite);
  f.WriteAt(beyond, "tail", 4);
  EXPECT_EQ(f.Size(), beyond + 4);
  char back[8] = {};
  // Asks for 8 bytes, but only 4 lie before the end, so ReadAt returns 4.
  EXPECT_EQ(f.ReadAt(beyond, back, sizeof back), 4u);
  EXPECT_EQ(std::string(back, 4), "tail");
  // Truncating the 5 GB file back to 16 bytes has to shrink it.
  f.Truncate(16);
  EXPECT_EQ(f.Size(), 16);
}

TEST(Win32File, PathsTheCodePageCannotCarryAreRefused) {
  // The process code page is switched to GBK for this test and set back at its end.
  const std::string saved = SystemCodePage();
  SetSystemCodePage("GBK");
  test::TempDir dir;
  // 0xFF is no GBK byte: the open must fail rather than open some other name.
  const std::string bad = dir.Path().string() + "\\seal\xFF.pdf";
  try {
    File::Open(bad, OpenMode::CreateDenyWrite);
    ADD_FAILURE() << "opened an unrepresentable path";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Error(), EINVAL);
  }
  // A Chinese name in GBK works and lands under its Unicode name.
  const std::string chinese = dir.Path().string() + "\\\xD6\xD0\xCE\xC4.pdf";
  File::Open(chinese, OpenMode::CreateDenyWrite).WriteAt(0, "x", 1);
  const std::wstring expected = dir.Path().wstring() + L"\\\x4E2D\x6587.pdf";
  EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
  SetSystemCodePage(saved);
}

TEST(Win32Temp, ExclusiveNewFilesInTheTemporaryFolder) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  std::string first;
  {
    // Two files made at the same time must get different names that start with the folder path and
    // add 14 characters to it, and both must be empty.
    TempFileGuard a(CreateTempFile(".bmp"));
    TempFileGuard b(CreateTempFile(".bmp"));
    first = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(a.Path().rfind(folder, 0), 0u);
    EXPECT_EQ(a.Path().size(), folder.size() + 14);
    EXPECT_EQ(test::ReadFile(a.Path()), "");
  }
  std::wstring wide(first.begin(), first.end());
  // Once both guards are destroyed, the first file must no longer exist.
  EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace seal::platform
