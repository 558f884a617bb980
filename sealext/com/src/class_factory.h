#pragma once
// The class object of CoPDF: a new object for each request. It lives as long as the DLL; its
// reference count does not keep the DLL loaded, LockServer does.
#include <unknwn.h>
#include <windows.h>

namespace seal::com {

class TCoPDFFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

}  // namespace seal::com
