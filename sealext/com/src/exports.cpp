// The four exports of an in-process COM server.
#include <olectl.h>
#include <windows.h>

#include "PdfSealExt.h"
#include "class_factory.h"
#include "com_guard.h"
#include "module.h"
#include "registration.h"

namespace {

seal::com::TCoPDFFactory g_factory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Nothing else may happen under the loader lock. Thread notifications stay on: the static
  // runtime and libcrypto clean up their per-thread state through them.
  if (reason == DLL_PROCESS_ATTACH) seal::com::SetModule(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_CoPDF) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return seal::com::ModuleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() {
  return seal::com::Guard(GUID_NULL, [] { seal::com::RegisterServer(); });
}

STDAPI DllUnregisterServer() {
  return seal::com::Guard(GUID_NULL, [] { seal::com::UnregisterServer(); });
}
