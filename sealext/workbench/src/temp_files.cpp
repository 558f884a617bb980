#include "workbench/temp_files.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include "winsupport/security.h"
#include "winsupport/win.h"

namespace seal::workbench {

namespace {

// Deeper than any tree the suite makes; keeps a hostile tree from exhausting the stack.
constexpr int kMaxDepth = 64;

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

// Calls visit(entry) for every entry of folder but "." and "..". The basic information and
// large fetches make the listing cheap: no short names are looked up.
template <class Visit>
void ForEachEntry(const std::wstring& folder, Visit&& visit) {
  WIN32_FIND_DATAW entry;
  win::UniqueFind find(FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) return;
  do {
    if (!IsDots(entry.cFileName)) visit(entry);
  } while (FindNextFileW(find.Get(), &entry));
}

bool SameLocalDay(const FILETIME& written, const SYSTEMTIME& today) {
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&written, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return true;  // undatable: keep it
  return local.wYear == today.wYear && local.wMonth == today.wMonth && local.wDay == today.wDay;
}

class TStaleCleanup {
 public:
  explicit TStaleCleanup(const SYSTEMTIME& today) : m_today(today) {}

  // Returns whether it deleted anything in folder, so the caller may remove it when empty.
  // Inside a page folder every folder is the suite's own.
  bool Clean(const std::wstring& folder, int depth, bool inPageFolder) {
    bool deleted = false;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
      // Links and junctions lead out of the temporary folder: neither followed nor removed.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return;
      const std::wstring path = Join(folder, entry.cFileName);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (depth >= kMaxDepth) return;
        const bool ours = inPageFolder || IsSuiteStem(entry.cFileName);
        const bool emptied = Clean(path, depth + 1, ours);
        // Removal succeeds only for a folder that is empty by now.
        if ((emptied || ours) && RemoveDirectoryW(path.c_str())) deleted = true;
      } else if (IsSuiteTempName(entry.cFileName) &&
                 !SameLocalDay(entry.ftLastWriteTime, m_today) && Owned(path) &&
                 DeleteFileW(path.c_str())) {
        deleted = true;
      }
    });
    return deleted;
  }

 private:
  bool Owned(const std::wstring& path) {
    if (!m_user) m_user.emplace();  // read once, and only when a candidate turns up
    return win::IsOwnedBy(path, *m_user);
  }

  SYSTEMTIME m_today;
  std::optional<win::CurrentUser> m_user;
};

void RemoveTree(const std::wstring& folder, int depth) {
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring path = Join(folder, entry.cFileName);
    const bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The link itself goes; what it points to stays untouched.
      isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
      return;
    }
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    if (isFolder) {
      if (depth < kMaxDepth) RemoveTree(path, depth + 1);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  });
}

}  // namespace

bool IsSuiteStem(const std::wstring& name) {
  if (name.size() != 10) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    const bool allowed =
        (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (!allowed || name.find(c, i + 1) != std::wstring::npos) return false;
  }
  return true;
}

bool IsSuiteTempName(const std::wstring& name) {
  std::wstring lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](wchar_t c) { return wchar_t(std::towlower(c)); });
  return lower.find(L".vqt.") != std::wstring::npos;
}

void CleanStaleFiles(const std::wstring& tempFolder, const SYSTEMTIME& today) {
  try {
    TStaleCleanup(today).Clean(tempFolder, 0, false);
  } catch (const std::exception&) {
    // A clean-up that cannot read the user's token deletes nothing.
  }
}

void DeleteSuiteTempFiles(const std::wstring& folder) {
  try {
    std::optional<win::CurrentUser> user;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
      if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return;
      if (!IsSuiteTempName(entry.cFileName)) return;
      if (!user) user.emplace();
      const std::wstring path = Join(folder, entry.cFileName);
      if (win::IsOwnedBy(path, *user)) DeleteFileW(path.c_str());
    });
  } catch (const std::exception&) {
  }
}

void RemovePageFolder(const std::wstring& pageFolder) {
  std::wstring folder = pageFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    RemoveDirectoryW(folder.c_str());
    return;
  }
  RemoveTree(folder, 0);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace seal::workbench
