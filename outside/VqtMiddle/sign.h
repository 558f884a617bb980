#pragma once
// The seal key object: ISign over the software seal key.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "VqtMiddle.h"
#include "outside/soft_key.h"
#include "winsupport/win.h"

namespace seal::vqtmiddle {

class CSign final : public ISign, public ISupportErrorInfo {
 public:
  CSign();
  ~CSign();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch, answered from the embedded type library.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;
  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;
  // ISign
  HRESULT STDMETHODCALLTYPE IsKeyReady(VARIANT_BOOL* ready) override;
  HRESULT STDMETHODCALLTYPE GetSealImageText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE SetSealKind(LONG sealType) override;
  HRESULT STDMETHODCALLTYPE put_PublicKeyFile(BSTR path) override;
  HRESULT STDMETHODCALLTYPE put_SealCertID(BSTR id) override;
  HRESULT STDMETHODCALLTYPE put_PDFFile(BSTR path) override;
  HRESULT STDMETHODCALLTYPE put_sealname(BSTR name) override;
  HRESULT STDMETHODCALLTYPE Authorize(VARIANT_BOOL* allowed) override;
  HRESULT STDMETHODCALLTYPE WriteLog(BSTR documentId, BSTR action, BSTR result, BSTR state,
                                     BSTR sealName, LONG sealType, BSTR sealCode,
                                     VARIANT_BOOL* written) override;
  HRESULT STDMETHODCALLTYPE GetSealName(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE GetSealCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE OpenKey(VARIANT_BOOL* opened) override;
  HRESULT STDMETHODCALLTYPE ChooseSeal(VARIANT_BOOL* chosen) override;
  HRESULT STDMETHODCALLTYPE GetSealCode(BSTR* code) override;
  HRESULT STDMETHODCALLTYPE GetSignTime(BSTR* time) override;
  HRESULT STDMETHODCALLTYPE SelectSealByCode(BSTR code, VARIANT_BOOL* found) override;

 private:
  // Seals of the current kind (0: every seal).
  std::vector<outside::SoftSeal> SealsOfKind() const;
  const outside::SoftSeal& Chosen() const;

  LONG m_references = 1;
  win::ComPtr<ITypeInfo> m_typeInfo;
  int m_kind = 0;
  std::optional<outside::SoftSeal> m_chosen;
  std::wstring m_publicKeyFile, m_sealCertId, m_pdfFile, m_sealName;
};

}  // namespace seal::vqtmiddle
