#include "com_guard.h"

namespace seal::com {

HRESULT SetErrorInfoText(HRESULT hr, REFIID iid, const std::string& text) noexcept {
  try {
    win::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetGUID(iid);
      create->SetSource(const_cast<LPOLESTR>(L"PdfSealExt.CoPDF"));
      const std::wstring description = win::Wide(text);
      create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
      win::ComPtr<IErrorInfo> info;
      if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
  } catch (...) {
    // Out of memory while describing the failure: the HRESULT alone still tells it.
  }
  // A failure must never read as success, whatever the exception carried.
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace seal::com
