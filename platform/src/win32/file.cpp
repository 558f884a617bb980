/*
 * Wraps a Win32 file handle as File and reports failures as FileError, carrying an errno value and
 * the generic-category text for it. Open converts the path strictly to UTF-16 and opens it with
 * read sharing only. It then refuses non-disk handles and folders, and only after those checks
 * does CreateDenyWrite empty the file. ReadAt and WriteAt pass the position in an OVERLAPPED
 * instead of moving a file pointer, and split transfers into chunks of at most kChunk bytes. The
 * value -1 in m_handle marks a File that is closed or moved from; the destructor, move assignment
 * and Close act only on other values.
 */
#include "platform/file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "backend.h"
#include "win32.h"

namespace seal::platform {
namespace {

// Builds the text as action, the quoted path, then the message for error, and throws. The errno
// value also goes into the exception, so callers can test the code instead of parsing text. Being
// noreturn, it can end a branch that would otherwise need a return.
[[noreturn]] void Fail(const std::string& action, const std::string& path, int error) {
  throw FileError(action + " \"" + path + "\": " + std::generic_category().message(error), error);
}

// Reads GetLastError at once, so it must be the first call after the failing API call, before
// anything else can reset the thread's last error.
[[noreturn]] void FailWin32(const std::string& action, const std::string& path) {
  Fail(action, path, detail::ErrnoFromWin32(GetLastError()));
}

// m_handle keeps the HANDLE as intptr_t; -1 converts to INVALID_HANDLE_VALUE, the same value the
// class uses for "no handle".
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits the 64-bit offset into the low and high DWORDs that ReadFile and WriteFile take. For
// example, offset 0x100000010 gives Offset 0x10 and OffsetHigh 1. The zero-initialised rest leaves
// hEvent null.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

// Largest single ReadFile/WriteFile; the counts are 32-bit.
constexpr size_t kChunk = size_t(1) << 30;

}  // namespace

// Anything not listed becomes EIO, so a Windows error that needs its own message or code must be
// added here.
int detail::ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

File File::Open(const std::string& path, OpenMode mode) {
  // An empty path fails with ENOENT before any system call. A path the code page cannot convert
  // fails with EINVAL.
  std::wstring wide;
  if (!detail::TryAnsiToWide(path, wide) || wide.empty())
    Fail("Cannot open file", path, wide.empty() && path.empty() ? ENOENT : EINVAL);
  const bool readOnly = mode == OpenMode::ReadOnly;
  // Others may read but never write, as the suite's Windows callers expect; a reader asks for
  // the same, so it fails only while a writer holds the file.
  const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Only CreateDenyWrite may create the file; the other modes need it to exist. OPEN_ALWAYS keeps
  // existing content, so the emptying happens at the end of Open, after a folder or device has had
  // the chance to be refused untouched.
  const DWORD disposition = mode == OpenMode::CreateDenyWrite ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Kept before GetFileAttributesW, which can overwrite the thread's last error.
    const DWORD error = GetLastError();
    // Reported as EAGAIN either way, with the wording chosen by mode, since a reader is only
    // blocked by a writer.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      Fail(readOnly ? "Cannot open file (a writer holds it)" : "Cannot open file (it is in use)",
           path, EAGAIN);
    }
    // A folder opens as access denied; say what it is, as the POSIX build does.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      Fail("Cannot open file", path, EISDIR);
    // The same EACCES as the general mapping, but the message names writing when the file carries
    // the read-only attribute.
    if (!readOnly && error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY))
      Fail("Cannot open file for writing", path, EACCES);
    Fail("Cannot open file", path, detail::ErrnoFromWin32(error));
  }
  // The handle is given to file before the checks below, so a Fail there unwinds through ~File and
  // the handle is closed.
  File file;
  file.m_handle = reinterpret_cast<intptr_t>(h);
  file.m_path = path;
  // Consoles, pipes and devices such as NUL are refused, as the POSIX build refuses them.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
    Fail("Cannot open file (not a regular file)", path, EINVAL);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Fail("Cannot open file", path, EISDIR);
  // Truncate(0) runs last, after the type checks, so only a regular disk file is ever emptied.
  if (mode == OpenMode::CreateDenyWrite) file.Truncate(0);
  return file;
}

// A failure to close is ignored here; Close is the way to learn of it.
File::~File() {
  if (m_handle != -1) CloseHandle(Handle(m_handle));
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_path(std::move(other.m_path)) {}

// The self-move test matters: without it the object would close its own handle and then take -1
// from itself.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (m_handle != -1) CloseHandle(Handle(m_handle));
    m_handle = std::exchange(other.m_handle, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

// Returns the full 64-bit size from GetFileSizeEx.
int64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(m_handle), &size)) FailWin32("Cannot get the size of", m_path);
  return size.QuadPart;
}

// Returns the number of bytes read, which is less than n only when the end of the file comes
// first. For example, with a 10-byte file, offset 6 and n 8, the first read gets 4, the next
// starts at 10 and finds the end, and 4 is returned. When n is 0, no read is made.
size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    OVERLAPPED at = At(offset + static_cast<int64_t>(done));
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n - done, kChunk));
    if (!ReadFile(Handle(m_handle), out + done, want, &got, &at)) {
      // Both forms of the end of file stop the loop: a failure with ERROR_HANDLE_EOF here, or
      // success with zero bytes below.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      FailWin32("Cannot read", m_path);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Writes only the first WriteAllowance(n) bytes. If that is less than n, those bytes are still
// written and ENOSPC is thrown afterwards.
void File::WriteAt(int64_t offset, const void* buffer, size_t n) {
  const auto* in = static_cast<const char*>(buffer);
  const size_t allowed = detail::WriteAllowance(n);
  size_t done = 0;
  while (done < allowed) {
    OVERLAPPED at = At(offset + static_cast<int64_t>(done));
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(allowed - done, kChunk));
    if (!WriteFile(Handle(m_handle), in + done, want, &put, &at)) FailWin32("Cannot write", m_path);
    done += put;
  }
  if (allowed < n) Fail("Cannot write", m_path, ENOSPC);
}

// Sets the end of file to exactly size, which shortens or lengthens the file.
void File::Truncate(int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(Handle(m_handle), FileEndOfFileInfo, &end, sizeof end))
    FailWin32("Cannot truncate", m_path);
}

// Asks the system to write this file's buffered data to the device.
void File::Sync() {
  if (!FlushFileBuffers(Handle(m_handle))) FailWin32("Cannot flush", m_path);
}

// m_handle is cleared before CloseHandle. A failed close therefore throws without a later
// destructor trying the same handle again, and a second Close does nothing.
void File::Close() {
  if (m_handle == -1) return;
  HANDLE h = Handle(std::exchange(m_handle, -1));
  if (!CloseHandle(h)) FailWin32("Cannot close", m_path);
}

// Windows has no SIGXFSZ: a write past a size limit fails with an error already.
void IgnoreFileSizeSignal() {}

// No umask: a new file is writable, the read-only attribute being the only permission bit.
int NewFileMode() { return 0666; }

}  // namespace seal::platform
