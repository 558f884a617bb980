// A scriptable stand-in for the reader. It creates PdfSealExt.CoPDF by ProgID, owns an
// AppHandle window (host commands arrive there as WM_COMMAND) and an ActiveFormHandle window
// (reply messages arrive there as WM_COPYDATA), and reads a line script from standard input:
//
//   set NAME VALUE      property put by name
//   get NAME            property get by name; prints NAME=value
//   call NAME [ARG...]  method by name; prints NAME=result when it has one
//   command TEXT        WM_COPYDATA with TEXT to SignWinHandle; prints command=result
//   pump                handles the messages waiting for this thread
//   record              prints what the two windows received, in order, and forgets it
//   release             releases CoPDF
//
// Values: $app and $form are the two windows' handles; true/false are booleans; a whole
// number is a 32-bit integer; anything else (double quotes may enclose spaces) is text.
// A failed call prints NAME!0xHRESULT description. The exit code is 0 unless CoPDF could not
// be created or a line could not be understood.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "winsupport/win.h"

namespace {

using seal::win::ComPtr;

std::vector<std::string> g_record;  // what the windows received

LRESULT CALLBACK AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    g_record.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(lParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string text;
    if (data && data->lpData) {
      // The text ends at its NUL, never past the bytes sent.
      const char* bytes = static_cast<const char*>(data->lpData);
      text.assign(bytes, strnlen(bytes, data->cbData));
    }
    g_record.push_back("reply " + text);
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) seal::win::ThrowLastError("CreateWindowEx");
  return window;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      words.push_back(line.substr(i + 1, end == std::string::npos ? end : end - i - 1));
      i = end == std::string::npos ? line.size() : end + 1;
      continue;
    }
    const size_t end = line.find_first_of(" \t", i);
    words.push_back(line.substr(i, end == std::string::npos ? end : end - i));
    i = end == std::string::npos ? line.size() : end;
  }
  return words;
}

class Host {
 public:
  Host()
      : m_app(MakeWindow(L"ReaderHostApp", AppWindowProc)),
        m_form(MakeWindow(L"ReaderHostForm", FormWindowProc)) {}

  void Create() {
    CLSID clsid;
    seal::win::ThrowIfFailed(CLSIDFromProgID(L"PdfSealExt.CoPDF", &clsid), "CLSIDFromProgID");
    seal::win::ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                              reinterpret_cast<void**>(m_copdf.GetAddressOf())),
                             "CoCreateInstance");
  }

  // False when the line is not understood.
  bool Run(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "set" && words.size() == 3) {
      VARIANT value = Value(words[2]);
      Report(words[1], Invoke(words[1], DISPATCH_PROPERTYPUT, {value}, nullptr), nullptr);
      VariantClear(&value);
    } else if (verb == "get" && words.size() == 2) {
      VARIANT result;
      VariantInit(&result);
      Report(words[1], Invoke(words[1], DISPATCH_PROPERTYGET, {}, &result), &result);
      VariantClear(&result);
    } else if (verb == "call" && words.size() >= 2) {
      std::vector<VARIANT> args;
      for (size_t i = 2; i < words.size(); ++i) args.push_back(Value(words[i]));
      VARIANT result;
      VariantInit(&result);
      Report(words[1], Invoke(words[1], DISPATCH_METHOD, args, &result), &result);
      VariantClear(&result);
      for (VARIANT& arg : args) VariantClear(&arg);
    } else if (verb == "command" && words.size() == 2) {
      SendCommand(words[1]);
    } else if (verb == "pump" && words.size() == 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } else if (verb == "record" && words.size() == 1) {
      for (const std::string& entry : g_record) std::cout << entry << "\n";
      g_record.clear();
    } else if (verb == "release" && words.size() == 1) {
      m_copdf.Reset();
    } else {
      return false;
    }
    std::cout.flush();
    return true;
  }

  void Close() {
    m_copdf.Reset();
    DestroyWindow(m_app);
    DestroyWindow(m_form);
  }

 private:
  VARIANT Value(const std::string& word) const {
    VARIANT value;
    VariantInit(&value);
    char* end = nullptr;
    const long number = std::strtol(word.c_str(), &end, 10);
    if (word == "$app" || word == "$form") {
      V_VT(&value) = VT_I4;
      V_I4(&value) = HandleToLong(word == "$app" ? m_app : m_form);
    } else if (word == "true" || word == "false") {
      V_VT(&value) = VT_BOOL;
      V_BOOL(&value) = word == "true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (!word.empty() && end && *end == '\0') {
      V_VT(&value) = VT_I4;
      V_I4(&value) = number;
    } else {
      V_VT(&value) = VT_BSTR;
      V_BSTR(&value) = seal::win::NewBstr(word);
    }
    return value;
  }

  HRESULT Invoke(const std::string& name, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    if (!m_copdf) return E_POINTER;
    std::wstring wide = seal::win::Wide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    HRESULT hr = m_copdf->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // Arguments travel last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &putId;
      params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    hr = m_copdf->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception,
                         nullptr);
    if (hr == DISP_E_EXCEPTION) {
      m_failure = seal::win::Ansi(exception.bstrDescription);
      hr = exception.scode;
    } else {
      m_failure.clear();
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

  void Report(const std::string& name, HRESULT hr, const VARIANT* result) {
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
      std::cout << name << "!" << code << " " << m_failure << "\n";
      return;
    }
    if (!result || V_VT(result) == VT_EMPTY) return;
    std::cout << name << "=";
    switch (V_VT(result)) {
      case VT_I4:
        std::cout << V_I4(result);
        break;
      case VT_BOOL:
        std::cout << (V_BOOL(result) ? "true" : "false");
        break;
      case VT_BSTR:
        std::cout << seal::win::FromBstr(V_BSTR(result));
        break;
      default:
        break;
    }
    std::cout << "\n";
  }

  void SendCommand(const std::string& text) {
    VARIANT handle;
    VariantInit(&handle);
    const HRESULT hr = Invoke("SignWinHandle", DISPATCH_PROPERTYGET, {}, &handle);
    if (FAILED(hr) || V_VT(&handle) != VT_I4) {
      Report("command", FAILED(hr) ? hr : E_UNEXPECTED, nullptr);
      return;
    }
    std::string bytes = text;
    COPYDATASTRUCT data{0, DWORD(bytes.size() + 1), bytes.data()};
    const LRESULT answer = SendMessageW(static_cast<HWND>(LongToHandle(V_I4(&handle))), WM_COPYDATA,
                                        0, reinterpret_cast<LPARAM>(&data));
    std::cout << "command=" << answer << "\n";
  }

  HWND m_app;
  HWND m_form;
  ComPtr<IDispatch> m_copdf;
  std::string m_failure;  // the description of the last failed call
};

}  // namespace

int main() {
  try {
    seal::win::ComApartment apartment;
    Host host;
    host.Create();
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> words = Split(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (!host.Run(words)) {
        std::cerr << "ReaderHost: cannot understand: " << line << "\n";
        status = 2;
      }
    }
    host.Close();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "ReaderHost: " << e.what() << "\n";
    return 1;
  }
}
