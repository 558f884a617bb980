// DllMain, the class factory and registration of VqtMiddle.dll.
#include <windows.h>

#include <string>
#include <vector>

#include "module.h"
#include "sign.h"

namespace seal::vqtmiddle {
namespace {

HMODULE g_module = nullptr;
LONG g_objects = 0;  // live objects and locks: DllCanUnloadNow's answer
LONG g_locks = 0;

constexpr wchar_t kProgId[] = L"VqtMiddle.Sign";
constexpr wchar_t kClassName[] = L"Seal key";

std::wstring Guid(REFGUID guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

class CFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static; it counts as a lock while callers hold it.
  ULONG STDMETHODCALLTYPE AddRef() override {
    InterlockedIncrement(&g_locks);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    InterlockedDecrement(&g_locks);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CSign* sign = new (std::nothrow) CSign();
    if (!sign) return E_OUTOFMEMORY;
    const HRESULT hr = sign->QueryInterface(riid, object);
    sign->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_locks);
    else
      InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

CFactory g_factory;

// The registry entries this server owns, under HKEY_CLASSES_ROOT.
struct Entry {
  std::wstring key, name, value;
};

std::vector<Entry> Entries() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(g_module, path, MAX_PATH);
  const std::wstring clsid = L"CLSID\\" + Guid(CLSID_Sign);
  return {
      {clsid, L"", kClassName},
      {clsid + L"\\InprocServer32", L"", path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ProgID", L"", kProgId},
      {clsid + L"\\TypeLib", L"", Guid(LIBID_VqtMiddleLib)},
      {kProgId, L"", kClassName},
      {std::wstring(kProgId) + L"\\CLSID", L"", Guid(CLSID_Sign)},
  };
}

HRESULT WriteEntries() {
  for (const Entry& entry : Entries()) {
    win::UniqueKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, key.Put(), nullptr);
    if (status == ERROR_SUCCESS)
      status = RegSetValueExW(key.Get(), entry.name.empty() ? nullptr : entry.name.c_str(), 0,
                              REG_SZ, reinterpret_cast<const BYTE*>(entry.value.c_str()),
                              static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

void RemoveEntries() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + Guid(CLSID_Sign)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
}

}  // namespace

HMODULE Module() { return g_module; }
void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }

}  // namespace seal::vqtmiddle

using namespace seal::vqtmiddle;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_Sign) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  HRESULT hr = WriteEntries();
  if (FAILED(hr)) return hr;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(g_module, path, MAX_PATH);
  seal::win::ComPtr<ITypeLib> library;
  hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(library.Get(), path, nullptr);
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  RemoveEntries();
  constexpr SYSKIND kSystem = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  UnRegisterTypeLib(LIBID_VqtMiddleLib, 1, 0, LOCALE_NEUTRAL, kSystem);
  return S_OK;
}
