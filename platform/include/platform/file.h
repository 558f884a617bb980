#pragma once
// Files opened the way the suite's Windows callers expect: read-write with other writers denied.
// The deny-write share is held for the life of the object (an open-file-description lock on
// POSIX, the share mode on Windows), so a second writer fails whether it is another process or
// another thread of this one. Paths are bytes in the system code page.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace seal::platform {

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& what, int error) : std::runtime_error(what), m_error(error) {}
  int Error() const { return m_error; }  // errno value (Windows errors are mapped to one)

 private:
  int m_error;
};

enum class OpenMode {
  ReadWriteDenyWrite,  // the suite's normal open: fails when the file is read-only or locked
  ReadOnly,            // shared read: fails only when a writer holds the file
  CreateDenyWrite,     // create or truncate, then as ReadWriteDenyWrite
};

class File {
 public:
  File() = default;
  static File Open(const std::string& path, OpenMode mode);  // throws FileError
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return m_handle != -1; }
  const std::string& Path() const { return m_path; }
  int64_t Size() const;
  // Reads up to n bytes at offset; returns the count read (short only at end of file).
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;
  // Writes all n bytes at offset or throws.
  void WriteAt(int64_t offset, const void* buffer, size_t n);
  void Truncate(int64_t size);
  void Sync();  // flush data to the disk before returning
  void Close();

 private:
  intptr_t m_handle = -1;  // descriptor, or HANDLE on Windows
  std::string m_path;
};

// The whole content of a small file (keys, pictures, texts), read with a shared open; throws
// FileError naming the file.
std::string ReadWholeFile(const std::string& path);

// A file-size limit ends the process with a signal by default, half-way through a save. With the
// signal ignored the write fails with an error instead, and the save rolls back like any other
// failed write. Process-wide: for programs, not for libraries loaded by someone else.
void IgnoreFileSizeSignal();

// Permission bits (as std::filesystem::perms) a newly created file gets: 0666 less the umask.
int NewFileMode();

// Test hook: the next write whose end passes this many bytes written through any File fails
// with ENOSPC. Negative turns it off. Lets tests show that a failed save restores the file.
void InjectWriteFailureAfter(int64_t bytes);

}  // namespace seal::platform
