#pragma once
// What the parts of the server share: the module, the object count, the COM guard.
#include <windows.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "winsupport/win.h"

namespace seal::vqtmiddle {

HMODULE Module();
void ObjectCreated();
void ObjectDestroyed();

// Failures of the key that callers see as an HRESULT with this text as error info.
class SignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void SetErrorText(const std::wstring& text);

// Runs a member's body; exceptions become E_FAIL (or their own HRESULT) with error info.
template <typename Body>
HRESULT Guard(Body&& body) noexcept {
  try {
    body();
    SetErrorInfo(0, nullptr);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const win::WinError& e) {
    SetErrorText(win::Wide(e.what()));
    return e.Result();
  } catch (const std::exception& e) {
    SetErrorText(win::Wide(e.what()));
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace seal::vqtmiddle
