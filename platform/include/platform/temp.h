#pragma once
// Temporary folder and the suite's random temporary names.
#include <random>
#include <string>

namespace seal::platform {

// TMPDIR or /tmp, always ending with '/'.
std::string TempFolder();

// 10 characters from 0-9, a-z, A-Z without repeating one.
std::string RandomStem(std::mt19937& random);
// The same from a freshly seeded generator: for names drawn one at a time.
std::string RandomStem();

// Creates a new file exclusively (O_EXCL, mode 0600) in the temporary folder named by a random
// stem plus the extension (".bmp"); retries on a name clash. Returns its path.
std::string CreateTempFile(const std::string& extension);
// The same in a given folder, the name starting with prefix; never through a link.
std::string CreateTempFileIn(const std::string& folder, const std::string& prefix,
                             const std::string& extension);

// While it lives, SIGINT and SIGTERM remove the file before the process ends as the signal
// says. One file per process at a time.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const std::string& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  bool m_armed = false;
};

// Removes the file on destruction.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : m_path(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace seal::platform
