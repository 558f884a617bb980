#include "workbench/frm_pdf.h"

namespace seal::workbench {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmPDF";

TfrmPDF* g_current = nullptr;  // the process-wide workbench

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

void RegisterWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = kWindowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  if (!GetClassInfoExW(windowClass.hInstance, kWindowClass, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    if (!RegisterClassExW(&windowClass)) win::ThrowLastError("RegisterClassEx");
  }
}

}  // namespace

TfrmPDF::TfrmPDF() {
  RegisterWindowClass();
  // A top-level window that is never shown, not a message-only one: other processes find the
  // workbench by its class and send it WM_COPYDATA.
  m_window.Reset(CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 ThisModule(), nullptr));
  if (!m_window) win::ThrowLastError("CreateWindowEx");
  SetWindowLongPtrW(m_window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(m_window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  g_current = this;
}

TfrmPDF::~TfrmPDF() {
  if (g_current == this) g_current = nullptr;
}

TfrmPDF* TfrmPDF::Current() { return g_current; }

LRESULT CALLBACK TfrmPDF::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace seal::workbench
