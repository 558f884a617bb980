/*
 * Serves CoPDF's class object: CreateInstance refuses aggregation and makes a new object through
 * TCoPDF::Create, and LockServer moves the module lock.
 */
#include "class_factory.h"

#include "co_pdf.h"
#include "module.h"

namespace seal::com {

HRESULT TCoPDFFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TCoPDFFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return TCoPDF::Create(riid, object);
}

HRESULT TCoPDFFactory::LockServer(BOOL lock) {
  if (lock)
    LockModule();
  else
    UnlockModule();
  return S_OK;
}

}  // namespace seal::com
