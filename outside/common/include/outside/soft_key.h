#pragma once
// The software seal key shared by the stand-ins: a folder of seals named by a value under the
// suite key. Layout (all texts UTF-8):
//   <key folder>\<n>\seal.txt   "name=", "code=" and "type=" lines
//   <key folder>\<n>\seal.bmp   the seal picture
//   <key folder>\<n>\seal.cer   the seal's certificate, DER
//   <key folder>\operations.log the operation log, one record per line
// No private key is kept here: it lives in the user's "My" store.
#include <string>
#include <vector>

namespace seal::outside {

inline constexpr wchar_t kSuiteKey[] = L"Software\\VQT\\For Office V1.0";
// REG_SZ: the key folder's path.
inline constexpr wchar_t kKeyFolderValue[] = L"SoftKeyFolder";
// REG_SZ: the cryptographic provider that holds the seals' private keys.
inline constexpr wchar_t kProviderValue[] = L"SoftKeyProvider";
inline constexpr wchar_t kOperationLog[] = L"operations.log";

struct SoftSeal {
  std::wstring folder;  // the seal's own folder
  std::string name;     // UTF-8
  std::string code;     // UTF-8
  int type = 0;         // 1 unit seal, 2 personal signature
};

// A value under the suite key in HKEY_CURRENT_USER; empty when missing.
std::wstring ReadSuiteValue(const wchar_t* name);
void WriteSuiteValue(const wchar_t* name, const std::wstring& value);

// The key folder, empty when none is configured.
std::wstring KeyFolder();
// The seals in folder, in folder order; unreadable entries are skipped.
std::vector<SoftSeal> ListSeals(const std::wstring& folder);

std::string ReadBytes(const std::wstring& path);  // throws when the file cannot be read
void WriteBytes(const std::wstring& path, const std::string& bytes);

// Upper-case hexadecimal, two digits per byte.
std::string Hex(const std::string& bytes);

}  // namespace seal::outside
