#pragma once
// The one guard every interface member and export goes through: a failure becomes a failure
// HRESULT plus COM error information carrying its text; nothing crosses the interface.
#include <windows.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "winsupport/win.h"

namespace seal::com {

// Stores text as the thread's error information for interface iid and returns hr.
HRESULT SetErrorInfoText(HRESULT hr, REFIID iid, const std::string& text) noexcept;

// body returns void (success) or an HRESULT.
template <typename Body>
HRESULT Guard(REFIID iid, Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (const win::WinError& e) {
    return SetErrorInfoText(e.Result(), iid, e.what());
  } catch (const std::bad_alloc&) {
    return SetErrorInfoText(E_OUTOFMEMORY, iid, "Out of memory");
  } catch (const std::exception& e) {
    return SetErrorInfoText(E_FAIL, iid, e.what());
  } catch (...) {
    return SetErrorInfoText(E_UNEXPECTED, iid, "Unexpected failure");
  }
}

// The caller's result slot; a null one is the caller's fault, reported as E_POINTER.
template <typename T>
T& Out(T* slot) {
  if (!slot) throw win::WinError("Invalid pointer", E_POINTER);
  return *slot;
}

}  // namespace seal::com
