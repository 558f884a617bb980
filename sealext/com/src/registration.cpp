#include "registration.h"

#include <string>
#include <vector>

#include "PdfSealExt.h"
#include "module.h"
#include "winsupport/win.h"

namespace seal::com {
namespace {

constexpr wchar_t kProgId[] = L"PdfSealExt.CoPDF";
constexpr wchar_t kDescription[] = L"CoPDF Object";
// The ProgID carries no version number, so it is already the version-independent name; no
// separate VersionIndependentProgID entry is written.

// One value under HKEY_CLASSES_ROOT; a null name is the key's default value.
struct TRegistryRow {
  std::wstring key;
  const wchar_t* name;
  std::wstring value;
};

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

std::vector<TRegistryRow> Rows(const std::wstring& modulePath) {
  const std::wstring clsid = GuidText(CLSID_CoPDF);
  const std::wstring classKey = L"CLSID\\" + clsid;
  return {
      {classKey, nullptr, kDescription},
      {classKey + L"\\InprocServer32", nullptr, modulePath},
      {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {classKey + L"\\ProgID", nullptr, kProgId},
      {kProgId, nullptr, kDescription},
      {std::wstring(kProgId) + L"\\CLSID", nullptr, clsid},
  };
}

SYSKIND ThisSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

void WriteRow(const TRegistryRow& row) {
  win::UniqueKey key;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, row.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, key.Put(), nullptr);
  if (status != ERROR_SUCCESS) win::ThrowHResult(HRESULT_FROM_WIN32(status), "RegCreateKeyEx");
  const auto bytes = DWORD((row.value.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(key.Get(), row.name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(row.value.c_str()), bytes);
  if (status != ERROR_SUCCESS) win::ThrowHResult(HRESULT_FROM_WIN32(status), "RegSetValueEx");
}

// Removes the row's value, then its key once nothing else is left in it: a value or subkey
// that someone else put there keeps the key.
void RemoveRow(const TRegistryRow& row) {
  win::UniqueKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, row.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                    key.Put()) != ERROR_SUCCESS)
    return;
  const LSTATUS status = RegDeleteValueW(key.Get(), row.name);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    win::ThrowHResult(HRESULT_FROM_WIN32(status), "RegDeleteValue");
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
      subkeys == 0 && values == 0) {
    key.Reset();
    RegDeleteKeyW(HKEY_CLASSES_ROOT, row.key.c_str());
  }
}

}  // namespace

void RegisterServer() {
  const std::wstring path = ModulePath();
  try {
    for (const TRegistryRow& row : Rows(path)) WriteRow(row);
    win::ComPtr<ITypeLib> library;
    win::ThrowIfFailed(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library), "LoadTypeLib");
    win::ThrowIfFailed(RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(path.c_str()), nullptr),
                       "RegisterTypeLib");
  } catch (...) {
    try {
      UnregisterServer();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void UnregisterServer() {
  const std::vector<TRegistryRow> rows = Rows(ModulePath());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) RemoveRow(*row);
  const HRESULT hr = UnRegisterTypeLib(LIBID_PdfSealExt, 1, 0, 0x409, ThisSysKind());
  if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_CANTLOADLIBRARY)
    win::ThrowHResult(hr, "UnRegisterTypeLib");
}

}  // namespace seal::com
