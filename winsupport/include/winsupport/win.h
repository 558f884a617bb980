#pragma once
// What every Windows part needs at the system boundary: owner types for handles, one checker
// for HRESULT and BOOL results, and the conversions between the ANSI code page (inside) and
// UTF-16 (the system and COM). Windows only.
#include <windows.h>
#include <wrl/client.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace seal::win {

using Microsoft::WRL::ComPtr;

// A failed system call: the text is the caller's context plus the system's message.
class WinError : public std::runtime_error {
 public:
  WinError(const std::string& what, HRESULT hr) : std::runtime_error(what), m_hr(hr) {}
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// The system's own text for an error code, in the ANSI code page, without the trailing newline.
std::string SystemMessage(DWORD code);

[[noreturn]] void ThrowHResult(HRESULT hr, const char* context);
[[noreturn]] void ThrowLastError(const char* context);

inline void ThrowIfFailed(HRESULT hr, const char* context) {
  if (FAILED(hr)) ThrowHResult(hr, context);
}
inline void ThrowIfFalse(BOOL ok, const char* context) {
  if (!ok) ThrowLastError(context);
}

// ANSI code page (CP_ACP) <-> UTF-16. Characters without a form become '?', as the system does.
std::wstring Wide(const std::string& ansi);
std::string Ansi(const std::wstring& wide);
std::string Ansi(const wchar_t* wide);
// UTF-8 <-> UTF-16, for files and logs whose text is UTF-8 whatever the code page.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// One argument of a command line, quoted (only where needed) so that the C runtime and
// CommandLineToArgvW read it back unchanged.
std::wstring QuotedArgument(const std::wstring& argument);

// One owner per handle kind. Traits name the type, its free function and its empty value.
template <typename Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(Type value) : m_value(value) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Type Get() const { return m_value; }
  explicit operator bool() const { return m_value != Traits::Invalid(); }
  Type Release() { return std::exchange(m_value, Traits::Invalid()); }
  void Reset(Type value = Traits::Invalid()) {
    if (m_value != Traits::Invalid()) Traits::Close(m_value);
    m_value = value;
  }
  Type* Put() {
    Reset();
    return &m_value;
  }

 private:
  Type m_value = Traits::Invalid();
};

namespace detail {
template <typename T, auto CloseFn>
struct NullTraits {
  using Type = T;
  static Type Invalid() { return Type{}; }
  static void Close(Type value) { CloseFn(value); }
};
template <auto CloseFn>
struct FileTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type value) { CloseFn(value); }
};
inline void CloseObject(HANDLE h) { ::CloseHandle(h); }
inline void CloseKey(HKEY h) { ::RegCloseKey(h); }
inline void UnloadModule(HMODULE h) { ::FreeLibrary(h); }
inline void DestroyOwnWindow(HWND h) { ::DestroyWindow(h); }
inline void DeleteGdiObject(HGDIOBJ h) { ::DeleteObject(h); }
inline void FreeBstr(BSTR b) { ::SysFreeString(b); }
inline void CloseFind(HANDLE h) { ::FindClose(h); }
}  // namespace detail

using UniqueHandleObject = UniqueHandle<detail::NullTraits<HANDLE, &detail::CloseObject>>;
using UniqueFile = UniqueHandle<detail::FileTraits<&detail::CloseObject>>;
using UniqueFind = UniqueHandle<detail::FileTraits<&detail::CloseFind>>;
using UniqueKey = UniqueHandle<detail::NullTraits<HKEY, &detail::CloseKey>>;
using UniqueModule = UniqueHandle<detail::NullTraits<HMODULE, &detail::UnloadModule>>;
// Windows we created.
using UniqueWindow = UniqueHandle<detail::NullTraits<HWND, &detail::DestroyOwnWindow>>;
using UniqueGdiObject = UniqueHandle<detail::NullTraits<HGDIOBJ, &detail::DeleteGdiObject>>;
using UniqueBstr = UniqueHandle<detail::NullTraits<BSTR, &detail::FreeBstr>>;

// The module (DLL or program) this code is linked into: where its resources and window classes
// live.
HMODULE ThisModule();

// A BSTR made from ANSI text; the caller owns it (COM out-parameters).
BSTR NewBstr(const std::string& ansi);
// ANSI text of a BSTR; a null BSTR is the empty text, as COM defines it.
std::string FromBstr(BSTR value);

// CoInitializeEx for the life of a scope (tests, programs).
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED);
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool m_initialised = false;
};

}  // namespace seal::win
