#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace seal::platform {
namespace {

// Failure injection for tests; -1 means off.
std::atomic<int64_t> g_failLimit{-1};
std::atomic<int64_t> g_written{0};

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
  file.m_fd = fd;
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
  if (m_fd >= 0) ::close(m_fd);
}

File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

int64_t File::Size() const {
  struct stat st {};
  if (fstat(m_fd, &st) != 0) Fail("Cannot get the size of", m_path, errno);
  return st.st_size;
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, out + done, n - done, offset + static_cast<int64_t>(done));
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
  size_t allowed = n;
  int64_t limit = g_failLimit.load();
  if (limit >= 0) {
    int64_t before = g_written.fetch_add(static_cast<int64_t>(n));
    int64_t room = limit - before;
    if (room < static_cast<int64_t>(n)) allowed = room > 0 ? static_cast<size_t>(room) : 0;
  }
  size_t done = 0;
  while (done < allowed) {
    ssize_t put = ::pwrite(m_fd, in + done, allowed - done, offset + static_cast<int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", m_path, errno);
    }
    done += static_cast<size_t>(put);
  }
  if (allowed < n) Fail("Cannot write", m_path, ENOSPC);
}

void File::Truncate(int64_t size) {
  while (::ftruncate(m_fd, size) != 0) {
    if (errno != EINTR) Fail("Cannot truncate", m_path, errno);
  }
}

void File::Sync() {
  if (::fdatasync(m_fd) == 0) return;
  // Some file systems do not support fdatasync; fsync is the stronger fallback.
  if (errno == EINVAL && ::fsync(m_fd) == 0) return;
  Fail("Cannot flush", m_path, errno);
}

void File::Close() {
  if (m_fd < 0) return;
  int fd = std::exchange(m_fd, -1);
  // The descriptor is gone even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) Fail("Cannot close", m_path, errno);
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void InjectWriteFailureAfter(int64_t bytes) {
  g_written.store(0);
  g_failLimit.store(bytes < 0 ? -1 : bytes);
}

std::string ReadWholeFile(const std::string& path) {
  File f = File::Open(path, OpenMode::ReadOnly);
  std::string bytes(size_t(f.Size()), '\0');
  bytes.resize(f.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace seal::platform
