#pragma once
// Helpers shared by the Win32 backend: the system code page as a number, strict conversions
// for paths, and errno values for Windows errors (so messages and codes match the POSIX build).
#include <windows.h>

#include <string>

namespace seal::platform::detail {

// Number of the code page SystemCodePage() names.
UINT CodePageNumber();

// Strict conversions: false when the text is not valid in the code page, or a character has
// no form there; a path must never silently become another path.
bool TryAnsiToWide(const std::string& ansi, std::wstring& wide);
bool TryWideToAnsi(const std::wstring& wide, std::string& ansi);

int ErrnoFromWin32(DWORD error);

}  // namespace seal::platform::detail
