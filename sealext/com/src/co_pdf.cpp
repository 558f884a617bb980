/*
 * TCoPDF answers automation calls for ICoPDF. Most members run one short body under Guarded, which
 * hands it to Guard with IID_ICoPDF and returns the resulting HRESULT. Create builds the object
 * with one reference and runs Initialize, which loads the type information from this module and
 * acquires the shared workbench. It then hands out the requested interface and drops its own
 * reference. IDispatch is served by DispGetIDsOfNames and DispInvoke over that type information,
 * so script calls reach the same vtable members. Several members give fixed answers or do nothing
 * and still report success.
 */
#include "co_pdf.h"

#include <olectl.h>

#include <new>

#include "com_guard.h"
#include "module.h"
#include "workbench/frm_pdf.h"
#include "workbench_lease.h"

namespace seal::com {
namespace {

// The version text get_SoftVer returns.
constexpr char kSoftVer[] = "DeskView V3.05";

// Automation true is VARIANT_TRUE (-1), not 1, so bools go through this conversion.
VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Window handles cross the interface as 32 bits; the system sign-extends them.
LONG Handle32(HWND window) { return HandleToLong(window); }

// Every ICoPDF member runs through here, so Guard receives the same interface id in each case.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  return Guard(IID_ICoPDF, std::forward<Body>(body));
}

}  // namespace

// The reference count starts at 1. On success QueryInterface raises it to 2 and Release lowers it
// to 1, the caller's. On any failure Release takes it to 0 and deletes the object, so there is no
// separate cleanup path.
HRESULT TCoPDF::Create(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  TCoPDF* created = new (std::nothrow) TCoPDF();
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = Guarded([&] { created->Initialize(); });
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

// Each live object holds a module lock from here until its destructor, which keeps the DLL loaded.
// m_events is tied to this container and the event interface id.
TCoPDF::TCoPDF() : m_events(*this, DIID_ICoPDFEvents) { LockModule(); }

// Reached only through Release at zero. It releases the workbench only if Initialize got that far.
TCoPDF::~TCoPDF() {
  // The workbench goes first (with its page folder), then the automation object.
  if (m_workbench) ReleaseWorkbench();
  UnlockModule();
}

// The type information is loaded first. If it fails, the workbench is never acquired, m_workbench
// stays null, and the destructor skips the release.
void TCoPDF::Initialize() {
  win::ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the library from the module file without registering it.
  win::ThrowIfFailed(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library), "LoadTypeLib");
  win::ThrowIfFailed(library->GetTypeInfoOfGuid(IID_ICoPDF, &m_typeInfo), "GetTypeInfoOfGuid");
  m_workbench = &AcquireWorkbench();
}

// IUnknown

HRESULT TCoPDF::QueryInterface(REFIID riid, void** object) {
  // IUnknown, IDispatch and ICoPDF all return the same ICoPDF pointer, so IUnknown identity stays
  // the same whichever interface is asked for. AddRef runs only on success.
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICoPDF)
    *object = static_cast<ICoPDF*>(this);
  else if (riid == IID_IConnectionPointContainer)
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (riid == IID_ISupportErrorInfo)
    *object = static_cast<ISupportErrorInfo*>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// Interlocked, so references may be taken on any thread; the count after the change is returned.
ULONG TCoPDF::AddRef() { return InterlockedIncrement(&m_refs); }

// The object is deleted when the count reaches 0 and is not touched after that; the returned value
// is the local copy.
ULONG TCoPDF::Release() {
  const ULONG refs = InterlockedDecrement(&m_refs);
  if (refs == 0) delete this;
  return refs;
}

// IDispatch

HRESULT TCoPDF::GetTypeInfoCount(UINT* count) {
  // There is exactly one type information, ICoPDF's.
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TCoPDF::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Any index but 0 is refused, so only the ICoPDF type information is ever handed out.
  if (index != 0) return DISP_E_BADINDEX;
  return m_typeInfo.CopyTo(info);
}

HRESULT TCoPDF::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // IDispatch requires IID_NULL here; names are looked up in the ICoPDF type information.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(m_typeInfo.Get(), names, count, ids);
}

HRESULT TCoPDF::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // The type library calls the vtable member; a failure it returns with error information
  // comes back as DISP_E_EXCEPTION with that text in exception.
  return DispInvoke(static_cast<ICoPDF*>(this), m_typeInfo.Get(), id, flags, params, result,
                    exception, argError);
}

// IConnectionPointContainer

HRESULT TCoPDF::EnumConnectionPoints(IEnumConnectionPoints** points) {
  // Enumerates the one connection point this object has.
  return NewConnectionPointEnum(&m_events, points);
}

HRESULT TCoPDF::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  // Only the event interface m_events was built for is found; its reference is taken before it is
  // handed out.
  if (riid != m_events.Events()) return CONNECT_E_NOCONNECTION;
  *point = &m_events;
  m_events.AddRef();
  return S_OK;
}

// ISupportErrorInfo

HRESULT TCoPDF::InterfaceSupportsErrorInfo(REFIID riid) {
  // Only ICoPDF members set error information.
  return riid == IID_ICoPDF ? S_OK : S_FALSE;
}

// ICoPDF

HRESULT TCoPDF::get_AppHandle(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().AppHandle; });
}

HRESULT TCoPDF::put_AppHandle(LONG Value) {
  return Guarded([&] { Workbench().AppHandle = Value; });
}

HRESULT TCoPDF::get_PagePath(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().PagePath); });
}

// The result slot is taken first and filled only after the load returns normally. SysStringLen
// gives 0 for a null FileName, so the copy is then an empty string.
HRESULT TCoPDF::LoadPDF(BSTR FileName, BSTR* Value) {
  return Guarded([&] {
    BSTR& result = Out(Value);
    Workbench().LoadPDF(win::FromBstr(FileName));
    // The caller's text unchanged, not its round trip through the ANSI code page.
    result = SysAllocStringLen(FileName, SysStringLen(FileName));
  });
}

HRESULT TCoPDF::GetPageFileName(LONG PageNumber, BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().GetPageFileName(PageNumber)); });
}

HRESULT TCoPDF::get_ErrorStatic(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().ErrorStatic; });
}

HRESULT TCoPDF::Close() {
  return Guarded([&] { Workbench().Close(); });
}

HRESULT TCoPDF::get_CacheFile(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().CacheFile); });
}

HRESULT TCoPDF::ShowSealList(LONG PageNo) {
  return Guarded([&] { Workbench().ShowSealList(PageNo); });
}

HRESULT TCoPDF::get_SourceFile(BSTR* Value) {
  // Answers with the same CacheFile value as get_CacheFile.
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().CacheFile); });
}

// The printer name is ignored; the answer is always true.
HRESULT TCoPDF::IsPrinter(BSTR, VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = VARIANT_TRUE; });
}

// Does nothing and reports success.
HRESULT TCoPDF::PrintCompetenceSet() {
  return Guarded([] {});
}

// A fixed value, whatever the workbench state.
HRESULT TCoPDF::CheckPrint(LONG* Value) {
  return Guarded([&] { Out(Value) = 3; });
}

HRESULT TCoPDF::get_AllowPrintNumber(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().AllowPrintNumber; });
}

HRESULT TCoPDF::SaveAs(BSTR) {
  return Guarded([] {});
}

HRESULT TCoPDF::IsIncludeSeal(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = VARIANT_FALSE; });
}

HRESULT TCoPDF::get_ActiveFormHandle(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().ActiveFormHandle; });
}

// Stores the handle, then sends reply 1 with the workbench window handle in decimal after
// Handle32. For example, a window 0x1A2B is sent as "6699".
HRESULT TCoPDF::put_ActiveFormHandle(LONG Value) {
  return Guarded([&] {
    workbench::TfrmPDF& workbench = Workbench();
    workbench.ActiveFormHandle = Value;
    workbench.SendReply(1, std::to_string(Handle32(workbench.Handle())));
  });
}

HRESULT TCoPDF::get_TempVariable(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().TempVariable); });
}

HRESULT TCoPDF::put_TempVariable(BSTR Value) {
  return Guarded([&] { Workbench().TempVariable = win::FromBstr(Value); });
}

HRESULT TCoPDF::PrintDone(LONG PrintNumber, VARIANT_BOOL* Value) {
  return Guarded([&] {
    VARIANT_BOOL& result = Out(Value);
    result = Bool(Workbench().PrintDone(PrintNumber));
  });
}

HRESULT TCoPDF::get_IsActiveCall(VARIANT_BOOL* Value) {
  // True exactly when a non-zero ActiveFormHandle is set.
  return Guarded([&] { Out(Value) = Bool(Workbench().ActiveFormHandle != 0); });
}

HRESULT TCoPDF::get_WaitPrintFile(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(""); });
}

HRESULT TCoPDF::get_ReadOnly(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().ReadOnly); });
}

HRESULT TCoPDF::AddWatermark() {
  return Guarded([&] { Workbench().AddWatermark(); });
}

// When UserLogin gives no value, nothing is assigned to the result here.
HRESULT TCoPDF::UserLogin(LONG* Value) {
  return Guarded([&] {
    LONG& result = Out(Value);
    if (const auto login = Workbench().UserLogin()) result = *login;
  });
}

// The page number, the second argument, is not passed on.
HRESULT TCoPDF::BeforeShow(LONG SignType, LONG, LONG Param, LONG* Value) {
  return Guarded([&] {
    LONG& result = Out(Value);
    result = Workbench().BeforeShow(SignType, Param);
  });
}

HRESULT TCoPDF::get_MultPageSealBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.MultPageSealButtonVisible); });
}

HRESULT TCoPDF::get_WaterBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.WaterButtonVisible); });
}

HRESULT TCoPDF::get_PostilBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.PostilButtonVisible); });
}

HRESULT TCoPDF::get_SoftOrg(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().Config.SoftOrg; });
}

HRESULT TCoPDF::get_UnitSealBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.UnitSealButtonVisible); });
}

HRESULT TCoPDF::get_PrivateSignBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.PrivateSignButtonVisible); });
}

// The workbench window handle, cut to 32 bits by Handle32.
HRESULT TCoPDF::get_SignWinHandle(LONG* Value) {
  return Guarded([&] { Out(Value) = Handle32(Workbench().Handle()); });
}

HRESULT TCoPDF::get_OpenBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.OpenButtonVisible); });
}

HRESULT TCoPDF::get_PrintBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.PrintButtonVisible); });
}

HRESULT TCoPDF::get_CurrentPage(LONG*) {
  // Success without an answer: readers built against this member expect exactly that.
  return Guarded([] {});
}

HRESULT TCoPDF::put_CurrentPage(LONG Value) {
  return Guarded([&] { Workbench().CurrentPage = Value; });
}

HRESULT TCoPDF::get_SealImage(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().SealImage); });
}

// The last argument is ignored.
HRESULT TCoPDF::FinishSign(LONG x, LONG y, LONG dx, LONG dy, LONG PageNo, LONG) {
  return Guarded([&] { Workbench().FinishSign(x, y, dx, dy, PageNo); });
}

HRESULT TCoPDF::get_AnnotImage(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().AnnotImage); });
}

HRESULT TCoPDF::get_SealImageDpiX(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().SealImageDpiX; });
}

HRESULT TCoPDF::get_SealImageDpiY(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().SealImageDpiY; });
}

// Index is ignored. Any non-zero ViewCert counts as true, not only VARIANT_TRUE.
HRESULT TCoPDF::VerifySignature(LONG, BSTR FieldName, VARIANT_BOOL ViewCert, VARIANT_BOOL* Value) {
  return Guarded([&] {
    VARIANT_BOOL& result = Out(Value);
    result = Bool(Workbench().VerifySignature(win::FromBstr(FieldName), ViewCert != 0));
  });
}

// Index is ignored; the field name alone chooses the signature.
HRESULT TCoPDF::DeleteSign(LONG, BSTR FieldName, LONG*) {
  // The result stays as the caller initialised it.
  return Guarded([&] { Workbench().DeleteSign(win::FromBstr(FieldName)); });
}

HRESULT TCoPDF::get_SealListBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.SealListButtonVisible); });
}

HRESULT TCoPDF::get_MuchPageSignBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.MuchPageSignButtonVisible); });
}

HRESULT TCoPDF::get_ShowToBoard(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.ShowToBoard); });
}

HRESULT TCoPDF::CancelSign() {
  return Guarded([] {});
}

HRESULT TCoPDF::get_SignToobar(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().SignToobar()); });
}

HRESULT TCoPDF::get_PrintSetBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = VARIANT_FALSE; });
}

HRESULT TCoPDF::EndCapture(LONG) {
  return Guarded([] {});
}

HRESULT TCoPDF::get_PageRange(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(""); });
}

HRESULT TCoPDF::get_Copies(LONG* Value) {
  return Guarded([&] { Out(Value) = 1; });
}

HRESULT TCoPDF::put_LangIndex(LONG Value) {
  return Guarded([&] { Workbench().LangIndex = Value; });
}

HRESULT TCoPDF::get_HandSignBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.HandSignButtonVisible); });
}

HRESULT TCoPDF::get_SealX(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().SealX; });
}

HRESULT TCoPDF::put_SealX(LONG Value) {
  return Guarded([&] { Workbench().SealX = Value; });
}

HRESULT TCoPDF::get_SealY(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().SealY; });
}

HRESULT TCoPDF::put_SealY(LONG Value) {
  return Guarded([&] { Workbench().SealY = Value; });
}

HRESULT TCoPDF::get_SealPageNo(LONG* Value) {
  return Guarded([&] { Out(Value) = Workbench().SealPageNo; });
}

// Goes through SetSealPageNo, not a plain field write as SealX and SealY do.
HRESULT TCoPDF::put_SealPageNo(LONG Value) {
  return Guarded([&] { Workbench().SetSealPageNo(Value); });
}

HRESULT TCoPDF::put_PageCount(LONG Value) {
  return Guarded([&] { Workbench().PageCount = Value; });
}

HRESULT TCoPDF::get_SigndataFile(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(""); });
}

HRESULT TCoPDF::put_PageRotate(LONG Value) {
  return Guarded([&] { Workbench().PageRotate = Value; });
}

HRESULT TCoPDF::get_SignSetBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.SignSetButtonVisible); });
}

HRESULT TCoPDF::get_SoftVer(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(kSoftVer); });
}

HRESULT TCoPDF::get_BarCodeBtnVisible(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = Bool(Workbench().Config.BarCodeBtnButtonVisible); });
}

HRESULT TCoPDF::get_SourceFileName(BSTR* Value) {
  return Guarded([&] { Out(Value) = win::NewBstr(Workbench().SourceFileName); });
}

HRESULT TCoPDF::put_SourceFileName(BSTR Value) {
  return Guarded([&] { Workbench().SourceFileName = win::FromBstr(Value); });
}

// Always false; put_IsModify stores nothing.
HRESULT TCoPDF::get_IsModify(VARIANT_BOOL* Value) {
  return Guarded([&] { Out(Value) = VARIANT_FALSE; });
}

HRESULT TCoPDF::put_IsModify(VARIANT_BOOL) {
  return Guarded([] {});
}

HRESULT TCoPDF::get_SaveBtnVisible(VARIANT_BOOL*) {
  // Success without an answer, as get_CurrentPage.
  return Guarded([] {});
}

HRESULT TCoPDF::put_SaveBtnVisible(VARIANT_BOOL) {
  return Guarded([] {});
}

}  // namespace seal::com
