// Running programs from the tests: Windows (CreateProcess with pipes).
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

// Both ends are created inheritable, and Run then clears inheritance on the ends the parent keeps.
// Close nulls the handle so the destructor never closes it twice.
struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  Pipe() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  }
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  static void Close(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
};

// Reads until ReadFile fails or returns nothing, which happens once every write end of the pipe
// has been closed.
std::string Drain(HANDLE h) {
  std::string s;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) s.append(buf, got);
  return s;
}

}  // namespace

// Handles are not inherited and no standard handles are set, so nothing the child starts can keep
// one of this process's pipes open. A failed start returns -1.
int RunWithoutPipes(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv)
    line += (line.empty() ? L"" : L" ") + win::QuotedArgument(win::Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW needs a writable command line, hence line.data() rather than c_str().
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
  Pipe in, out, err;
  // Only the child's ends are inherited.
  SetHandleInformation(in.write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out.read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err.read, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  for (const auto& a : argv)
    line += (line.empty() ? L"" : L" ") + win::QuotedArgument(win::Wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.read;
  si.hStdOutput = out.write;
  si.hStdError = err.write;
  PROCESS_INFORMATION pi{};
  RunResult r;
  // Handles are inherited, but only the three child ends still carry the inherit flag. If the
  // start fails, the Pipe destructors close every end and 127 is returned.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    r.exitCode = 127;
    return r;
  }
  CloseHandle(pi.hThread);
  // The parent drops its copies of the child's ends; otherwise Drain would never see the write
  // ends close and would wait forever.
  Pipe::Close(in.read);
  Pipe::Close(out.write);
  Pipe::Close(err.write);
  // Writing and the standard-error read run on their own threads, so no full pipe can block both
  // processes. Closing in.write gives the child end of input.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      DWORD put = 0;
      if (!::WriteFile(in.write, input.data() + done, DWORD(input.size() - done), &put, nullptr))
        break;
      done += put;
    }
    Pipe::Close(in.write);
  });
  std::string errText;
  std::thread errReader([&] { errText = Drain(err.read); });
  r.out = Drain(out.read);
  errReader.join();
  writer.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  r.err = errText;
  r.exitCode = int(code);
  return r;
}

// SearchPathW with no path uses the system search order and adds .exe when the name has no
// extension.
bool HaveTool(const std::string& name) {
  wchar_t found[MAX_PATH];
  return SearchPathW(nullptr, win::Wide(name).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

}  // namespace seal::test
#endif
