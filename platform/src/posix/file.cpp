#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "backend.h"

namespace seal::platform {
namespace {

[[noreturn]] void Fail(const std::string& action, const std::string& path, int error) {
  throw FileError(action + " \"" + path + "\": " + std::generic_category().message(error), error);
}

// Whole-file open-file-description lock: it belongs to this descriptor, so it conflicts with
// other descriptors of the same process as well as with other processes.
bool TryLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File File::Open(const std::string& path, OpenMode mode) {
  // Non-blocking so that a FIFO or device does not hang the open; refused just below.
  int flags = O_CLOEXEC | O_NONBLOCK;
  flags |= mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR;
  if (mode == OpenMode::CreateDenyWrite) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail("Cannot open file", path, errno);

  File file;
  file.m_handle = fd;
  file.m_path = path;

  struct stat st {};
  if (fstat(fd, &st) != 0) Fail("Cannot inspect file", path, errno);
  if (S_ISDIR(st.st_mode)) Fail("Cannot open file", path, EISDIR);
  if (!S_ISREG(st.st_mode)) Fail("Cannot open file (not a regular file)", path, EINVAL);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A file without any write permission is read-only for everybody, root included, as the
  // read-only attribute is on Windows.
  if (mode != OpenMode::ReadOnly && (st.st_mode & 0222) == 0) {
    Fail("Cannot open file for writing", path, EACCES);
  }
  if (!TryLock(fd, mode == OpenMode::ReadOnly ? F_RDLCK : F_WRLCK)) {
    int error = errno;
    if (error == EAGAIN || error == EACCES) {
      Fail(mode == OpenMode::ReadOnly ? "Cannot open file (a writer holds it)"
                                      : "Cannot open file (it is in use)",
           path, error);
    }
    Fail("Cannot lock file", path, error);
  }
  // Truncate only once the lock is ours, never under another writer.
  if (mode == OpenMode::CreateDenyWrite) file.Truncate(0);
  return file;
}

File::~File() {
  if (m_handle >= 0) ::close(Fd(m_handle));
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (m_handle >= 0) ::close(Fd(m_handle));
    m_handle = std::exchange(other.m_handle, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

int64_t File::Size() const {
  struct stat st {};
  if (fstat(Fd(m_handle), &st) != 0) Fail("Cannot get the size of", m_path, errno);
  return st.st_size;
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(Fd(m_handle), out + done, n - done, offset + static_cast<int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", m_path, errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void File::WriteAt(int64_t offset, const void* buffer, size_t n) {
  const auto* in = static_cast<const char*>(buffer);
  const size_t allowed = detail::WriteAllowance(n);
  size_t done = 0;
  while (done < allowed) {
    ssize_t put =
        ::pwrite(Fd(m_handle), in + done, allowed - done, offset + static_cast<int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", m_path, errno);
    }
    done += static_cast<size_t>(put);
  }
  if (allowed < n) Fail("Cannot write", m_path, ENOSPC);
}

void File::Truncate(int64_t size) {
  while (::ftruncate(Fd(m_handle), size) != 0) {
    if (errno != EINTR) Fail("Cannot truncate", m_path, errno);
  }
}

void File::Sync() {
  if (::fdatasync(Fd(m_handle)) == 0) return;
  // Some file systems do not support fdatasync; fsync is the stronger fallback.
  if (errno == EINVAL && ::fsync(Fd(m_handle)) == 0) return;
  Fail("Cannot flush", m_path, errno);
}

void File::Close() {
  if (m_handle < 0) return;
  int fd = Fd(std::exchange(m_handle, -1));
  // The descriptor is gone even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) Fail("Cannot close", m_path, errno);
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<int>(0666 & ~mask);
}

}  // namespace seal::platform
