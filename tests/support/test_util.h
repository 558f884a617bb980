#pragma once
// Small helpers shared by the test programs.
#include <filesystem>
#include <string>
#include <vector>

namespace seal::test {

// A fresh folder under the temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a program (no shell) and collects its output.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = {});
// True when the program can be found on PATH.
bool HaveTool(const std::string& name);

}  // namespace seal::test
