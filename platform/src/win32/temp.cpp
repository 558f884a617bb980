#include "platform/temp.h"

#include <cerrno>
#include <system_error>

#include "platform/clock.h"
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

std::string CreateTempFile(const std::string& extension) {
  std::random_device device;
  std::seed_seq seed{static_cast<uint32_t>(device()), static_cast<uint32_t>(NowMillis()),
                     static_cast<uint32_t>(GetCurrentProcessId())};
  std::mt19937 random(seed);
  const std::string folder = TempFolder();
  int error = EEXIST;
  std::string path;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path = folder + RandomStem(random) + extension;
    std::wstring wide;
    if (!detail::TryAnsiToWide(path, wide)) {
      error = EINVAL;
      break;
    }
    // CREATE_NEW is the exclusive creation; only this user's temporary folder holds it.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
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

TempFileGuard::~TempFileGuard() {
  std::wstring wide;
  if (!m_path.empty() && detail::TryAnsiToWide(m_path, wide)) DeleteFileW(wide.c_str());
}

}  // namespace seal::platform
