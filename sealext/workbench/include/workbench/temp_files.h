#pragma once
// The workbench's temporary files: the start-up clean-up of what earlier runs left behind and
// the removal of its own page folder. Both ignore single failures, never follow a symbolic link
// or junction and never touch another user's files.
#include <windows.h>

#include <string>

namespace seal::workbench {

// Whether name is one of the suite's random stems: 10 different characters of 0-9a-zA-Z.
bool IsSuiteStem(const std::wstring& name);
// Whether a file name matches "*.vqt.*", the suite's temporary files.
bool IsSuiteTempName(const std::wstring& name);

// Deletes the current user's "*.vqt.*" files in tempFolder and below whose last write was on
// another local day than today, then removes the page folders left empty and the folders this
// walk emptied. Other programs' folders stay, empty or not.
void CleanStaleFiles(const std::wstring& tempFolder, const SYSTEMTIME& today);

// Deletes the current user's "*.vqt.*" files directly in folder, not below it.
void DeleteSuiteTempFiles(const std::wstring& folder);

// Removes the page folder with everything in it, read-only files included, subfolders deepest
// first. A link inside is removed itself, never followed.
void RemovePageFolder(const std::wstring& pageFolder);

}  // namespace seal::workbench
