// Minimal file and code-page support so the engine can be built and tested on its own; the full
// platform layer replaces this.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::platform {

namespace {
// A negative value means no failure is injected. g_written counts the bytes written since the last
// InjectWriteFailureAfter.
std::atomic<int64_t> g_failAfter{-1};
std::atomic<int64_t> g_written{0};

[[noreturn]] void Fail(const std::string& what, int err) {
  throw FileError(what + ": " + std::strerror(err), err);
}
}  // namespace

void InjectWriteFailureAfter(int64_t bytes) {
  g_written = 0;
  g_failAfter = bytes;
}

// Mode 0644 applies only when O_CREAT creates the file. The lock covers the whole file: a shared
// lock for ReadOnly and an exclusive one otherwise. F_OFD_SETLK fails at once instead of waiting.
File File::Open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::ReadWriteDenyWrite: flags |= O_RDWR; break;
    case OpenMode::ReadOnly: flags |= O_RDONLY; break;
    case OpenMode::CreateDenyWrite: flags |= O_RDWR | O_CREAT; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) Fail("cannot open " + path, errno);
  struct flock lk{};
  lk.l_type = mode == OpenMode::ReadOnly ? F_RDLCK : F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    int err = errno;
    ::close(fd);
    Fail("cannot lock " + path, err);
  }
  // Truncation happens only after the lock is held.
  if (mode == OpenMode::CreateDenyWrite && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    Fail("cannot truncate " + path, err);
  }
  File f;
  f.m_fd = fd;
  f.m_path = path;
  return f;
}

File::~File() { Close(); }
// The moved-from File gets -1, so its destructor and Close leave the descriptor alone.
File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
  other.m_fd = -1;
}
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_path = std::move(other.m_path);
    other.m_fd = -1;
  }
  return *this;
}

int64_t File::Size() const {
  struct stat st{};
  if (::fstat(m_fd, &st) != 0) Fail("cannot stat " + m_path, errno);
  return st.st_size;
}

// Short reads are retried and EINTR is ignored, so fewer than n bytes come back only at end of
// file.
size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(m_fd, static_cast<char*>(buffer) + done, n - done, offset + int64_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read " + m_path, errno);
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void File::WriteAt(int64_t offset, const void* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t chunk = n - done;
    // Each chunk is cut to the remaining budget. With limit 10 and n = 25, the first 10 bytes
    // reach the file and the next pass throws ENOSPC.
    int64_t limit = g_failAfter.load();
    if (limit >= 0) {
      int64_t room = limit - g_written.load();
      if (room <= 0) Fail("cannot write " + m_path, ENOSPC);
      if (int64_t(chunk) > room) chunk = size_t(room);
    }
    ssize_t r = ::pwrite(m_fd, static_cast<const char*>(buffer) + done, chunk, offset + int64_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + m_path, errno);
    }
    g_written += r;
    done += size_t(r);
  }
}

void File::Truncate(int64_t size) {
  if (::ftruncate(m_fd, size) != 0) Fail("cannot truncate " + m_path, errno);
}

void File::Sync() {
  if (::fsync(m_fd) != 0) Fail("cannot flush " + m_path, errno);
}

void File::Close() {
  // Close can be called again, because m_fd stays -1 after the first call.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

namespace {
std::string g_codePage;

std::string Convert(const std::string& in, const char* from, const char* to) {
  iconv_t cd = ::iconv_open(to, from);
  // An unknown pair of code pages returns the input unchanged.
  if (cd == iconv_t(-1)) return in;
  std::string out;
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buf, size_t(dst - buf));
    // E2BIG only means the buffer is full, and the loop goes on with it emptied. Any other error
    // skips one input byte and writes a '?', as two bytes 0 and '?' for UTF-16 targets.
    if (r == size_t(-1) && errno != E2BIG) {
      if (left == 0) break;
      ++src;
      --left;
      out += std::string(to).rfind("UTF-16", 0) == 0 ? std::string("\0?", 2) : "?";
    }
  }
  ::iconv_close(cd);
  return out;
}
}  // namespace

std::string SystemCodePage() {
  // Lookup order: a name set through SetSystemCodePage, then SEAL_CODEPAGE, then the codeset of
  // the process locale, with plain ASCII reported as UTF-8.
  if (!g_codePage.empty()) return g_codePage;
  if (const char* e = std::getenv("SEAL_CODEPAGE"); e && *e) return e;
  const char* cs = ::nl_langinfo(CODESET);
  return cs && *cs && std::strcmp(cs, "ANSI_X3.4-1968") != 0 ? cs : "UTF-8";
}
void SetSystemCodePage(const std::string& name) { g_codePage = name; }
std::string AnsiToUtf8(const std::string& ansi) {
  return Convert(ansi, SystemCodePage().c_str(), "UTF-8");
}
std::string Utf8ToAnsi(const std::string& utf8) {
  return Convert(utf8, "UTF-8", SystemCodePage().c_str());
}
std::string AnsiToUtf16BE(const std::string& ansi) {
  return Convert(ansi, SystemCodePage().c_str(), "UTF-16BE");
}
std::string Utf16BEToAnsi(const std::string& u) {
  return Convert(u, "UTF-16BE", SystemCodePage().c_str());
}
std::string Utf16BEToUtf8(const std::string& u) { return Convert(u, "UTF-16BE", "UTF-8"); }

}  // namespace seal::platform
