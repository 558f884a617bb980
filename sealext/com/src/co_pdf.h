/*
 * Declares TCoPDF, the COM object behind ICoPDF. It also offers IConnectionPointContainer for one
 * event interface, and ISupportErrorInfo. Objects come only from Create, since the constructor and
 * destructor are private and copying is deleted; after that, the reference count decides the
 * lifetime. The state is the count, the connection point, the cached type information and a
 * pointer to the shared workbench. Initialize sets that pointer, so Workbench() is valid only once
 * it has succeeded.
 */
#pragma once
// CoPDF: the reader's automation object. It keeps no state of its own; every member reads or
// writes the workbench's process-wide state or runs one workbench operation.
#include <ocidl.h>
#include <windows.h>

#include "PdfSealExt.h"
#include "connection_point.h"
#include "winsupport/win.h"

namespace seal::workbench {
// Only a reference or pointer is used here, so a forward declaration is enough.
class TfrmPDF;
}

namespace seal::com {

// Each base has its own vtable, so QueryInterface casts to the base that was asked for to return
// the right sub-object.
class TCoPDF final : public ICoPDF, public IConnectionPointContainer, public ISupportErrorInfo {
 public:
  // A new object answering riid; each request gets its own (the workbench is shared).
  static HRESULT Create(REFIID riid, void** object);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  // Interlocked increment; returns the new count.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // Deletes the object when the count reaches zero.
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch, answered from the embedded type library
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  // Only index 0 exists.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  // Requires IID_NULL; looks up names in the cached type information.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  // Requires IID_NULL, then lets DispInvoke call the matching vtable member below.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;
  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  // Finds only the single event interface held by m_events.
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ICoPDF, in interface order
  HRESULT STDMETHODCALLTYPE get_AppHandle(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_AppHandle(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_PagePath(BSTR* Value) override;
  // On success, Value is a fresh copy of FileName itself.
  HRESULT STDMETHODCALLTYPE LoadPDF(BSTR FileName, BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE GetPageFileName(LONG PageNumber, BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_ErrorStatic(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CacheFile(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE ShowSealList(LONG PageNo) override;
  HRESULT STDMETHODCALLTYPE get_SourceFile(BSTR* Value) override;
  // Always answers true.
  HRESULT STDMETHODCALLTYPE IsPrinter(BSTR PrintName, VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE PrintCompetenceSet() override;
  HRESULT STDMETHODCALLTYPE CheckPrint(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_AllowPrintNumber(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE SaveAs(BSTR FileName) override;
  HRESULT STDMETHODCALLTYPE IsIncludeSeal(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_ActiveFormHandle(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_ActiveFormHandle(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_TempVariable(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_TempVariable(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE PrintDone(LONG PrintNumber, VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_IsActiveCall(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_WaitPrintFile(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE AddWatermark() override;
  HRESULT STDMETHODCALLTYPE UserLogin(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE BeforeShow(LONG SignType, LONG PageNumber, LONG Param,
                                       LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_MultPageSealBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_WaterBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_PostilBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_SoftOrg(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_UnitSealBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_PrivateSignBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_SignWinHandle(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_OpenBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_PrintBtnVisible(VARIANT_BOOL* Value) override;
  // Succeeds without writing Value.
  HRESULT STDMETHODCALLTYPE get_CurrentPage(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_CurrentPage(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_SealImage(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE FinishSign(LONG x, LONG y, LONG dx, LONG dy, LONG PageNo,
                                       LONG Param) override;
  HRESULT STDMETHODCALLTYPE get_AnnotImage(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_SealImageDpiX(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_SealImageDpiY(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE VerifySignature(LONG Index, BSTR FieldName, VARIANT_BOOL ViewCert,
                                            VARIANT_BOOL* Value) override;
  // Value is left as the caller set it.
  HRESULT STDMETHODCALLTYPE DeleteSign(LONG Index, BSTR FieldName, LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_SealListBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_MuchPageSignBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_ShowToBoard(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE CancelSign() override;
  HRESULT STDMETHODCALLTYPE get_SignToobar(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_PrintSetBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE EndCapture(LONG Ret) override;
  HRESULT STDMETHODCALLTYPE get_PageRange(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_Copies(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_LangIndex(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_HandSignBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_SealX(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_SealX(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_SealY(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_SealY(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_SealPageNo(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_SealPageNo(LONG Value) override;
  HRESULT STDMETHODCALLTYPE put_PageCount(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_SigndataFile(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_PageRotate(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_SignSetBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_SoftVer(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_BarCodeBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_SourceFileName(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_SourceFileName(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_IsModify(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_IsModify(VARIANT_BOOL Value) override;
  HRESULT STDMETHODCALLTYPE get_SaveBtnVisible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_SaveBtnVisible(VARIANT_BOOL Value) override;

 private:
  // Private so that objects come only from Create, with the count and module lock set up there.
  TCoPDF();
  ~TCoPDF();
  // A copy would share the workbench pointer but hold no module lock of its own.
  TCoPDF(const TCoPDF&) = delete;
  TCoPDF& operator=(const TCoPDF&) = delete;
  // The steps that can fail, kept out of the constructor.
  void Initialize();

  // Dereferences without a test; valid only after Initialize has set m_workbench.
  workbench::TfrmPDF& Workbench() const { return *m_workbench; }

  // Starts at 1 for the reference Create holds while it builds the object.
  LONG m_refs = 1;
  // The one connection point for the event interface.
  TSingleConnectionPoint m_events;
  // Loaded by Initialize and used by every IDispatch member.
  win::ComPtr<ITypeInfo> m_typeInfo;
  // Null until Initialize succeeds; the destructor releases it only when it is set.
  workbench::TfrmPDF* m_workbench = nullptr;  // shared; held through AcquireWorkbench
};

}  // namespace seal::com
