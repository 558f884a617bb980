#include "platform/temp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/clock.h"
#include "platform/file.h"

namespace seal::platform {

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string CreateTempFile(const std::string& extension) {
  std::random_device device;
  std::seed_seq seed{static_cast<uint32_t>(device()), static_cast<uint32_t>(NowMillis()),
                     static_cast<uint32_t>(getpid())};
  std::mt19937 random(seed);
  const std::string folder = TempFolder();
  int error = EEXIST;
  std::string path;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = folder + RandomStem(random) + extension;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    error = errno;
    if (error == EINTR) error = EEXIST;
  }
  throw FileError(
      "Cannot create temporary file \"" + path + "\": " + std::generic_category().message(error),
      error);
}

TempFileGuard::~TempFileGuard() {
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace seal::platform
