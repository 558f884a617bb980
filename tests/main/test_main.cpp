// The Windows test programs' entry point. Under Wine a test program has been seen to hang in
// its exit after every test had passed, which CTest then reports as a timeout. The results are
// in by then: static objects are destroyed under a watchdog, and the process ends without the
// DLL detach phase, whose hangs no watchdog thread survives to catch.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kCleanUpLimitMs = 60000;

DWORD WINAPI Watchdog(void* result) {
  Sleep(kCleanUpLimitMs);
  // The C runtime's streams may be closed by now.
  static constexpr char kText[] = "the test program's clean-up hung; ended by its watchdog\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(reinterpret_cast<UINT_PTR>(result)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  void* const code = reinterpret_cast<void*>(static_cast<UINT_PTR>(result));
  if (HANDLE watchdog = CreateThread(nullptr, 0, &Watchdog, code, 0, nullptr))
    CloseHandle(watchdog);
  _cexit();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
