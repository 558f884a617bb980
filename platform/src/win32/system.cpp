/*
 * Gives Windows versions of the platform's console and process helpers: local time, the split of
 * UTC fields, random bits from the system, terminal detection, binary streams, hidden line input,
 * the process id and the command-line arguments. Console input and arguments come from the system
 * as UTF-16 and are converted to the system code page.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "backend.h"
#include "platform/console.h"
#include "win32.h"

// Need windows.h first.
#include <bcrypt.h>
#include <shellapi.h>

namespace seal::platform {
namespace {

// Stream::Error, and any value not listed, fall through to the standard error handle.
HANDLE StandardHandle(Stream stream) {
  switch (stream) {
    case Stream::Input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::Output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::Error:
      break;
  }
  return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

// Second resolution; the milliseconds of SYSTEMTIME are dropped.
DateTime detail::LocalNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// gmtime_s returns 0 on success, which becomes true.
bool detail::UtcFields(std::time_t t, std::tm& utc) { return gmtime_s(&utc, &t) == 0; }

// Fills 4 bytes from the system-preferred generator and throws instead of returning bits that were
// not filled.
uint32_t detail::SystemRandomBits() {
  uint32_t bits = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw std::runtime_error("the system random source failed");
  return bits;
}

// GetConsoleMode succeeds only for a console handle, so a redirected file or pipe reports false.
bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(StandardHandle(stream), &mode) != 0;
}

// Flushes before switching, so text already buffered is written under the old newline translation.
void SetBinary(Stream stream) {
  std::FILE* f = stream == Stream::Input ? stdin : stream == Stream::Output ? stdout : stderr;
  std::fflush(f);
  _setmode(_fileno(f), _O_BINARY);
}

std::string ReadLineNoEcho() {
  HANDLE in = StandardHandle(Stream::Input);
  DWORD old = 0;
  // When input is not a console there is no echo to turn off. The line is read from std::cin and a
  // trailing '\r' is removed.
  if (!GetConsoleMode(in, &old)) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  SetConsoleMode(in, old & ~DWORD(ENABLE_ECHO_INPUT));
  // The console hands out UTF-16; the rest of the suite speaks the system code page.
  std::wstring wide;
  wchar_t c = 0;
  DWORD got = 0;
  // Reads one UTF-16 unit at a time until a newline or a failed read. '\r' is dropped, and the two
  // units of a surrogate pair are appended in order.
  while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n') {
    if (c != L'\r') wide += c;
  }
  // Restores the console's earlier mode, echo included.
  SetConsoleMode(in, old);
  std::string line;
  detail::TryWideToAnsi(wide, line);
  return line;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// argc and argv are ignored; the arguments are parsed again from the UTF-16 command line. The
// array is freed on both the error path and the normal path.
std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) throw std::runtime_error("cannot read the command line");
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    std::string arg;
    if (!detail::TryWideToAnsi(wide[i], arg)) {
      LocalFree(wide);
      throw std::runtime_error("argument " + std::to_string(i) +
                               " has characters the system code page cannot represent");
    }
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}

}  // namespace seal::platform
