#pragma once
// Programs driven from a test on a desktop of the test's own: workbenches and dialogs of test
// programs running at the same time stay out of sight.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {

// A desktop named after the prefix and this process for the life of a test, or the default one.
class Desktop {
 public:
  explicit Desktop(const std::wstring& prefix, bool own = true)
      : m_name(own ? prefix + std::to_wstring(GetCurrentProcessId()) : L"Default"),
        m_desktop(own ? CreateDesktopW(m_name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr)
                      : OpenDesktopW(m_name.c_str(), 0, FALSE, GENERIC_ALL)) {}
  ~Desktop() {
    if (m_desktop) CloseDesktop(m_desktop);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  HDESK Get() const { return m_desktop; }
  const std::wstring& Name() const { return m_name; }

 private:
  std::wstring m_name;
  HDESK m_desktop;
};

// A program on a given desktop with its standard streams on pipes; its output is read as it
// comes, so the test can wait for a line while the program goes on.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::wstring& desktop) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    win::ThrowIfFalse(CreatePipe(&inRead, &inWrite, &inherit, 0), "CreatePipe");
    win::ThrowIfFalse(CreatePipe(&outRead, &outWrite, &inherit, 0), "CreatePipe");
    win::ThrowIfFalse(CreatePipe(&errRead, &errWrite, &inherit, 0), "CreatePipe");
    m_in.Reset(inWrite);
    win::UniqueHandleObject childIn(inRead), childOut(outWrite), childErr(errWrite);
    for (HANDLE ours : {inWrite, outRead, errRead})
      SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    std::wstring line;
    for (const auto& a : argv)
      line += (line.empty() ? L"" : L" ") + win::QuotedArgument(win::Wide(a));
    std::wstring desktopName = L"WinSta0\\" + desktop;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktopName.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    win::ThrowIfFalse(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &process),
                      "CreateProcess");
    m_process.Reset(process.hProcess);
    CloseHandle(process.hThread);
    m_outReader = std::thread([this, outRead] { Drain(outRead, m_out); });
    m_errReader = std::thread([this, errRead] { Drain(errRead, m_err); });
  }
  ~Child() { Finish(); }

  void Write(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(m_in.Get(), text.data(), DWORD(text.size()), &written, nullptr));
  }

  // The next output line that starts with prefix; empty after 60 s without one.
  std::string WaitForLine(const std::string& prefix) {
    std::unique_lock lock(m_mutex);
    std::string found;
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
      const std::vector<std::string> lines = OutputLines(m_out);
      for (; m_seen < lines.size(); ++m_seen) {
        // A line still being written waits for its end.
        if (m_seen + 1 == lines.size() && m_out.back() != '\n') break;
        if (lines[m_seen].rfind(prefix, 0) == 0) {
          found = lines[m_seen++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Ends the input and waits for the program.
  RunResult Finish() {
    if (!m_process) return {};
    m_in.Reset();
    if (WaitForSingleObject(m_process.Get(), 60000) != WAIT_OBJECT_0)
      TerminateProcess(m_process.Get(), 99);
    m_outReader.join();
    m_errReader.join();
    DWORD code = 0;
    GetExitCodeProcess(m_process.Get(), &code);
    m_process.Reset();
    std::lock_guard lock(m_mutex);
    return {int(code), m_out, m_err};
  }

 private:
  void Drain(HANDLE pipe, std::string& into) {
    win::UniqueHandleObject owner(pipe);
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(m_mutex);
      into.append(buffer, got);
      m_changed.notify_all();
    }
  }

  win::UniqueHandleObject m_in, m_process;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_out, m_err;
  size_t m_seen = 0;
  std::thread m_outReader, m_errReader;
};

}  // namespace seal::test
