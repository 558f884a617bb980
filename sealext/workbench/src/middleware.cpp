/*
 * Wraps the seal middleware's ISign COM object in TSealMiddleware. Connect creates the object and,
 * if that fails, registers the middleware DLL from the host folder and tries once more. Every
 * other member needs a prior successful Connect, because Sign() throws otherwise. Each call's
 * HRESULT goes through Check, which throws a WinError naming the ISign member. BSTR arguments and
 * results are converted to and from ANSI strings, and their ownership is handled here.
 */
#include "workbench/middleware.h"

#include <stdexcept>

namespace seal::workbench {
namespace {

// Shown when VqtMiddle.dll cannot be loaded or registered.
constexpr wchar_t kUnusable[] =
    L"\r\n盖章、验证模块（VqtMiddle.dll）无法正常使用，请检查本软件以及签章客户端是否为完整安装。"
    L"\r\n在该问题未解决之前PDF文件中的电子印章功能将无法使用！";

// A failed member: its name and the middleware's own description when it gave one.
void Check(HRESULT hr, const char* member) {
  // On failure the text gets the COM error object's description when there is one; otherwise the
  // system's message for the HRESULT.
  if (SUCCEEDED(hr)) return;
  std::string text = std::string("ISign.") + member;
  win::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    win::UniqueBstr description;
    // When an error object exists but gives no description, only the member name is reported.
    if (SUCCEEDED(info->GetDescription(description.Put())) && description)
      text += ": " + win::FromBstr(description.Get());
  } else {
    text += ": " + win::SystemMessage(static_cast<DWORD>(hr));
  }
  throw win::WinError(text, hr);
}

bool Bool(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

win::UniqueBstr Bstr(const std::string& ansi) { return win::UniqueBstr(win::NewBstr(ansi)); }

// Takes ownership of a BSTR returned by the middleware so it is freed after the conversion, even
// when the conversion throws.
std::string Take(BSTR value) {
  win::UniqueBstr owner(value);
  return win::FromBstr(owner.Get());
}

// Registers VqtMiddle.dll from the host folder; false when it cannot be loaded or refuses.
bool RegisterFromHostFolder(const std::string& hostFolder) {
  const std::wstring path = win::Wide(hostFolder + "\\VqtMiddle.dll");
  // The altered search path makes the DLL's own dependencies resolve from the host folder; the
  // module is released when this function returns.
  win::UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) return false;
  using Register = HRESULT(STDAPICALLTYPE*)();
  const auto registerServer = reinterpret_cast<Register>(
      reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllRegisterServer")));
  // Only exactly S_OK counts, so other success codes such as S_FALSE count as a refusal.
  return registerServer && registerServer() == S_OK;
}

}  // namespace

bool TSealMiddleware::Connect(TWorkbenchUi& ui, const std::string& hostFolder) {
  // An existing connection is kept as it is, so repeated calls are cheap.
  if (m_sign) return true;
  if (SUCCEEDED(CoCreateInstance(CLSID_Sign, nullptr, CLSCTX_INPROC_SERVER, IID_ISign,
                                 reinterpret_cast<void**>(m_sign.ReleaseAndGetAddressOf()))))
    return true;
  if (!RegisterFromHostFolder(hostFolder)) {
    // A missing or unregistrable DLL is reported to the user and gives false; a creation failure
    // after a successful registration throws instead.
    ui.ShowMessage(win::Ansi(kUnusable), msInformation);
    return false;
  }
  win::ThrowIfFailed(CoCreateInstance(CLSID_Sign, nullptr, CLSCTX_INPROC_SERVER, IID_ISign,
                                      reinterpret_cast<void**>(m_sign.ReleaseAndGetAddressOf())),
                     "VqtMiddle.dll");
  return true;
}

ISign& TSealMiddleware::Sign() const {
  // Any member called before a successful Connect throws here instead of dereferencing null.
  if (!m_sign) throw std::runtime_error("The seal middleware is not connected");
  return *m_sign.Get();
}

bool TSealMiddleware::IsKeyReady() {
  VARIANT_BOOL ready = VARIANT_FALSE;
  Check(Sign().IsKeyReady(&ready), "IsKeyReady");
  return Bool(ready);
}

bool TSealMiddleware::OpenKey() {
  VARIANT_BOOL opened = VARIANT_FALSE;
  Check(Sign().OpenKey(&opened), "OpenKey");
  return Bool(opened);
}

void TSealMiddleware::SetSealKind(int sealType) {
  Check(Sign().SetSealKind(sealType), "SetSealKind");
}

bool TSealMiddleware::ChooseSeal() {
  VARIANT_BOOL chosen = VARIANT_FALSE;
  Check(Sign().ChooseSeal(&chosen), "ChooseSeal");
  return Bool(chosen);
}

bool TSealMiddleware::SelectSealByCode(const std::string& code) {
  VARIANT_BOOL found = VARIANT_FALSE;
  // The BSTR temporary lives until the end of the full expression, so it stays valid for the whole
  // call.
  Check(Sign().SelectSealByCode(Bstr(code).Get(), &found), "SelectSealByCode");
  return Bool(found);
}

std::string TSealMiddleware::GetSealImageText() {
  BSTR text = nullptr;
  Check(Sign().GetSealImageText(&text), "GetSealImageText");
  return Take(text);
}

std::string TSealMiddleware::GetSealName() {
  BSTR name = nullptr;
  Check(Sign().GetSealName(&name), "GetSealName");
  return Take(name);
}

std::string TSealMiddleware::GetSealCode() {
  BSTR code = nullptr;
  Check(Sign().GetSealCode(&code), "GetSealCode");
  return Take(code);
}

std::string TSealMiddleware::GetSignTime() {
  BSTR time = nullptr;
  Check(Sign().GetSignTime(&time), "GetSignTime");
  return Take(time);
}

void TSealMiddleware::SetProperty(const std::string& name, const std::string& value) {
  ISign& sign = Sign();
  std::wstring wideName = win::Wide(name);
  // GetIDsOfNames takes non-const strings, hence the copy into a mutable wstring.
  LPOLESTR names[] = {wideName.data()};
  DISPID id = DISPID_UNKNOWN;
  Check(sign.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), name.c_str());
  win::UniqueBstr text = Bstr(value);
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  // The BSTR stays owned by text, so the VARIANT is not cleared.
  argument.bstrVal = text.Get();
  // A property put must name its single argument DISPID_PROPERTYPUT; both counts are 1.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  EXCEPINFO exception{};
  HRESULT hr = sign.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                           nullptr, &exception, nullptr);
  if (hr == DISP_E_EXCEPTION) {
    // The member's own failure travels in the exception record.
    std::string text = "ISign." + name;
    if (exception.bstrDescription) text += ": " + win::FromBstr(exception.bstrDescription);
    // A zero scode is still reported as a failure, as E_FAIL.
    const HRESULT code = exception.scode ? exception.scode : E_FAIL;
    // The EXCEPINFO strings belong to the caller once Invoke returns, so all three are freed
    // before the throw.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    throw win::WinError(text, code);
  }
  // Every other HRESULT, including success, goes through the usual check.
  Check(hr, name.c_str());
}

bool TSealMiddleware::Authorize() {
  VARIANT_BOOL allowed = VARIANT_FALSE;
  Check(Sign().Authorize(&allowed), "Authorize");
  return Bool(allowed);
}

void TSealMiddleware::WriteLog(const std::string& documentId, const std::string& action,
                               const std::string& result, const std::string& state,
                               const std::string& sealName, int sealType,
                               const std::string& sealCode) {
  VARIANT_BOOL written = VARIANT_FALSE;  // ignored: the log is best effort for the caller
  // All six BSTR temporaries live until the call returns.
  Check(Sign().WriteLog(Bstr(documentId).Get(), Bstr(action).Get(), Bstr(result).Get(),
                        Bstr(state).Get(), Bstr(sealName).Get(), sealType, Bstr(sealCode).Get(),
                        &written),
        "WriteLog");
}

}  // namespace seal::workbench
