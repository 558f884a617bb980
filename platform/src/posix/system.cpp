/*
 * Gives the POSIX side of the clock, random and console calls: local time from localtime_r, random
 * bits from std::random_device, terminal checks, a line read from standard input without echo, and
 * the process id and arguments.
 */
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <random>

#include "backend.h"
#include "platform/console.h"

namespace seal::platform {

DateTime detail::LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool detail::UtcFields(std::time_t t, std::tm& utc) { return gmtime_r(&t, &utc) != nullptr; }

uint32_t detail::SystemRandomBits() {
  std::random_device device;
  return uint32_t(device());
}

bool IsTerminal(Stream stream) { return isatty(static_cast<int>(stream)) == 1; }

// POSIX streams do not translate line ends, so there is nothing to do here.
void SetBinary(Stream) {}

std::string ReadLineNoEcho() {
  termios old{};
  // Echo is turned off only when standard input is a terminal, and the old settings come back
  // after the line is read.
  const bool terminal = tcgetattr(0, &old) == 0;
  if (terminal) {
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(0, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) tcsetattr(0, TCSANOW, &old);
  return line;
}

int ProcessId() { return static_cast<int>(getpid()); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace seal::platform
