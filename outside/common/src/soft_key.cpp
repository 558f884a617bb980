#include "outside/soft_key.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "winsupport/win.h"

namespace seal::outside {

std::wstring ReadSuiteValue(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, kSuiteKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return {};
  return buffer;
}

void WriteSuiteValue(const wchar_t* name, const std::wstring& value) {
  win::UniqueKey key;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kSuiteKey, 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, key.Put(), nullptr);
  if (status == ERROR_SUCCESS)
    status =
        RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) win::ThrowHResult(HRESULT_FROM_WIN32(status), "suite key");
}

std::wstring KeyFolder() { return ReadSuiteValue(kKeyFolderValue); }

namespace {

bool ReadSeal(const std::wstring& folder, SoftSeal& seal) {
  std::string text;
  try {
    text = ReadBytes(folder + L"\\seal.txt");
  } catch (const std::exception&) {
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "name") seal.name = value;
    if (key == "code") seal.code = value;
    if (key == "type") seal.type = std::atoi(value.c_str());
  }
  seal.folder = folder;
  return !seal.code.empty() &&
         GetFileAttributesW((folder + L"\\seal.bmp").c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::vector<SoftSeal> ListSeals(const std::wstring& folder) {
  std::vector<SoftSeal> seals;
  if (folder.empty()) return seals;
  WIN32_FIND_DATAW found;
  win::UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return seals;
  do {
    const std::wstring name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..")
      continue;
    SoftSeal seal;
    if (ReadSeal(folder + L"\\" + name, seal)) seals.push_back(std::move(seal));
  } while (FindNextFileW(find.Get(), &found));
  return seals;
}

std::string ReadBytes(const std::wstring& path) {
  win::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) win::ThrowLastError(("cannot open " + win::Utf8(path)).c_str());
  LARGE_INTEGER size{};
  win::ThrowIfFalse(GetFileSizeEx(file.Get(), &size), "GetFileSizeEx");
  if (size.QuadPart > 64 * 1024 * 1024) throw std::runtime_error("file too large");
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty())
    win::ThrowIfFalse(
        ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr),
        "ReadFile");
  bytes.resize(read);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  win::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) win::ThrowLastError(("cannot create " + win::Utf8(path)).c_str());
  DWORD written = 0;
  win::ThrowIfFalse(
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
      "WriteFile");
  win::ThrowIfFalse(FlushFileBuffers(file.Get()), "FlushFileBuffers");
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace seal::outside
