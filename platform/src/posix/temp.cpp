/*
 * Creates uniquely named temporary files and removes them on scope exit or on SIGINT and SIGTERM.
 * The name comes from RandomStem and is created with O_EXCL. A signal handler can reach only
 * process-wide state, so the path of the one file removed on interrupt is kept in a fixed buffer.
 */
#include "platform/temp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "backend.h"
#include "platform/file.h"

namespace seal::platform {

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string CreateTempFileIn(const std::string& folder, const std::string& prefix,
                             const std::string& extension) {
  std::mt19937 random = detail::TempNameGenerator();
  std::string dir = folder.empty() ? "./" : folder;
  if (dir.back() != '/') dir += '/';
  int error = EEXIST;
  std::string path;
  // Up to 100 names are tried. Only EEXIST leads to another try, and EINTR counts as one. The file
  // is created with mode 0600 and closed, so it stays on disk.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = dir + prefix + RandomStem(random) + extension;
    // O_EXCL never follows a link planted under the name; O_NOFOLLOW says so twice.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    error = errno;
    if (error == EINTR) error = EEXIST;
  }
  // Reports the last name tried together with its error.
  throw FileError(
      "Cannot create temporary file \"" + path + "\": " + std::generic_category().message(error),
      error);
}

namespace {
// The one file an interrupted process removes; a signal handler can only reach it through
// process-wide state.
char g_interruptPath[4096];
volatile sig_atomic_t g_interruptArmed = 0;
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

// Restoring the default action and raising the signal again lets the process end with that
// signal's usual status.
extern "C" void RemoveAndStop(int signal) {
  if (g_interruptArmed) ::unlink(g_interruptPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}
}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
  // Only one path can be armed at a time, and a path too long for the buffer is quietly not armed.
  if (g_interruptArmed || path.size() >= sizeof g_interruptPath) return;
  std::copy(path.begin(), path.end(), g_interruptPath);
  g_interruptPath[path.size()] = '\0';
  struct sigaction action {};
  action.sa_handler = RemoveAndStop;
  sigemptyset(&action.sa_mask);
  // The flag is set before the handlers are installed, so a signal arriving at once already finds
  // the path.
  g_interruptArmed = 1;
  m_armed = true;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (!m_armed) return;
  // Puts back the handlers that were in place when this object was armed.
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_interruptArmed = 0;
}

TempFileGuard::~TempFileGuard() {
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace seal::platform
