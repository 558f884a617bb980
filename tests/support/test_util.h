#pragma once
// Small helpers shared by the test programs.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
// The two POSIX environment calls the tests use, over the C runtime's (which also sets the
// process environment that child processes inherit).
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace seal::test {

// The environment variable that names the temporary folder.
#ifdef _WIN32
inline constexpr const char* kTempVariable = "TMP";
#else
inline constexpr const char* kTempVariable = "TMPDIR";
#endif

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
// The lines of a program's output, without their CR.
std::vector<std::string> OutputLines(const std::string& text);

// A build path (the build machine's, in POSIX form) as a Windows program under Wine sees it:
// Wine shows the root as drive Z.
std::string WindowsPath(std::string path);
void WriteFile(const std::string& path, const std::string& bytes);

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a program (no shell) and collects its output.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = {});
#ifdef _WIN32
// Runs a program with no redirected output and returns its exit code. For programs such as
// regsvr32 that may start a Wine service: the service would inherit the pipes of Run and keep
// them open long after the program has gone.
int RunWithoutPipes(const std::vector<std::string>& argv);
#endif
// True when the program can be found on PATH.
bool HaveTool(const std::string& name);

#ifndef _WIN32
// Work in a forked child that stops where it calls pause() until the parent releases it: how
// the tests hold a file in another process while they try it. The constructor returns once
// the child has paused (or ended).
class PausedChild {
 public:
  using Body = std::function<void(const std::function<void()>& pause)>;
  explicit PausedChild(const Body& body);
  ~PausedChild();
  PausedChild(const PausedChild&) = delete;
  PausedChild& operator=(const PausedChild&) = delete;
  // Lets the child go on and waits for it: 0 when the body returned, 3 when it threw.
  int Release();

 private:
  int m_pid = -1;
  int m_ready = -1, m_go = -1;
  int m_status = -1;
};
#endif

}  // namespace seal::test
