#include "platform/temp.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "backend.h"
#include "platform/file.h"
#include "win32.h"

namespace seal::platform {

// GetTempPathW: TMP, TEMP, USERPROFILE or the Windows folder, always ending with '\'.
std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  std::string folder;
  if (n == 0 || n > MAX_PATH + 1 || !detail::TryWideToAnsi(std::wstring(buffer, n), folder))
    throw FileError("Cannot find the temporary folder", ENOENT);
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

std::string CreateTempFileIn(const std::string& folder, const std::string& prefix,
                             const std::string& extension) {
  std::mt19937 random = detail::TempNameGenerator();
  std::string dir = folder.empty() ? ".\\" : folder;
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  int error = EEXIST;
  std::string path;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = dir + prefix + RandomStem(random) + extension;
    std::wstring wide;
    if (!detail::TryAnsiToWide(path, wide)) {
      error = EINVAL;
      break;
    }
    // CREATE_NEW is the exclusive creation and never follows a link planted under the name.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    error = detail::ErrnoFromWin32(GetLastError());
  }
  throw FileError(
      "Cannot create temporary file \"" + path + "\": " + std::generic_category().message(error),
      error);
}

namespace {
// Ctrl+C, Ctrl+Break and closing the console stand for SIGINT and SIGTERM. The handler runs on
// a thread of its own, so the path is kept in process-wide state.
wchar_t g_interruptPath[32768];
volatile LONG g_interruptArmed = 0;

BOOL WINAPI RemoveAndStop(DWORD) {
  if (InterlockedCompareExchange(&g_interruptArmed, 0, 0)) DeleteFileW(g_interruptPath);
  return FALSE;  // the next handler, in the end the default one, ends the process
}
}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
  std::wstring wide;
  if (g_interruptArmed || !detail::TryAnsiToWide(path, wide) ||
      wide.size() >= sizeof g_interruptPath / sizeof g_interruptPath[0])
    return;
  std::copy(wide.begin(), wide.end(), g_interruptPath);
  g_interruptPath[wide.size()] = L'\0';
  InterlockedExchange(&g_interruptArmed, 1);
  m_armed = true;
  SetConsoleCtrlHandler(RemoveAndStop, TRUE);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (!m_armed) return;
  SetConsoleCtrlHandler(RemoveAndStop, FALSE);
  InterlockedExchange(&g_interruptArmed, 0);
}

TempFileGuard::~TempFileGuard() {
  std::wstring wide;
  if (!m_path.empty() && detail::TryAnsiToWide(m_path, wide)) DeleteFileW(wide.c_str());
}

}  // namespace seal::platform
