// A scriptable stand-in for the reader. It creates PdfSealExt.CoPDF by ProgID, owns an
// AppHandle window (host commands arrive there as WM_COMMAND) and an ActiveFormHandle window
// (reply messages arrive there as WM_COPYDATA), and reads a line script from standard input.
// Standard input is read on a second thread while the main one answers messages, so other
// processes can send the workbench commands while the host waits for its next line:
//
//   set NAME VALUE      property put by name
//   get NAME            property get by name; prints NAME=value
//   call NAME [ARG...]  method by name; prints NAME=result when it has one
//   command TEXT        WM_COPYDATA with TEXT to SignWinHandle; prints command=result
//   remote TEXT         the same from a second process (SendCommand.exe beside this program),
//                       TEXT being the rest of the line; pumps messages until that process
//                       ends; prints remote=result
//   pump                handles the messages waiting for this thread
//   wait MS             handles messages for MS milliseconds
//   pages W H           size of the page bitmaps written for host command 32861 (200 x 100)
//   printed N           copies reported through PrintDone for host command 32799 (none: no
//                       call)
//   record              prints what the two windows received, in order, and forgets it
//   closedialogs        from now on closes every dialog of this process as soon as it shows
//                       (for scripts that ask a member only for its answer)
//   release             releases CoPDF
//
// Host commands are all recorded; some are also acted on as the reader does: 32861 writes a
// bitmap, black on white, to GetPageFileName(n) for n = 1 to the last PageCount set, recording
// "page n WxH" for each; 32799 calls PrintDone. 32793 is only recorded (TempVariable holds the
// file the reader would open).
//
// Values: $app and $form are the two windows' handles; true/false are booleans; a whole
// number is a 32-bit integer; anything else (double quotes may enclose spaces) is text.
// A failed call prints NAME!0xHRESULT description. The exit code is 0 unless CoPDF could not
// be created or a line could not be understood.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "winsupport/win.h"

namespace {

using seal::win::ComPtr;

std::vector<std::string> g_record;  // what the windows received

// The dialog closer of "closedialogs".
std::atomic<bool> g_closing{false};
std::thread g_closer;

BOOL CALLBACK CloseIfOurs(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t kind[32] = L"";
  GetClassNameW(window, kind, 32);
  if (process == GetCurrentProcessId() && wcscmp(kind, L"#32770") == 0 && IsWindowVisible(window))
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

void StartClosingDialogs() {
  if (g_closing.exchange(true)) return;
  g_closer = std::thread([] {
    while (g_closing) {
      EnumWindows(&CloseIfOurs, 0);
      Sleep(20);
    }
  });
}

// What the app window does with a host command besides recording it.
void (*g_onHostCommand)(int command) = nullptr;

LRESULT CALLBACK AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    g_record.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(lParam));
    if (g_onHostCommand) g_onHostCommand(LOWORD(wParam));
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

// Handles every message waiting for this thread, sent ones included.
void PumpWaiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Handles messages until the object is signalled (true) or the time is up (false).
bool PumpUntil(HANDLE object, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = milliseconds == INFINITE ? INFINITE
                       : now >= deadline        ? 0
                                                : DWORD(deadline - now);
    const DWORD count = object ? 1 : 0;
    const DWORD woken = MsgWaitForMultipleObjects(count, &object, FALSE, left, QS_ALLINPUT);
    if (count && woken == WAIT_OBJECT_0) return true;
    if (woken == WAIT_OBJECT_0 + count) {
      PumpWaiting();
      continue;
    }
    if (woken == WAIT_TIMEOUT) return false;
    seal::win::ThrowLastError("MsgWaitForMultipleObjects");
  }
}

// Lines of standard input, read on a thread of their own.
class LineQueue {
 public:
  LineQueue() : m_ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!m_ready) seal::win::ThrowLastError("CreateEvent");
  }
  HANDLE Ready() const { return m_ready.Get(); }
  void Push(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    SetEvent(m_ready.Get());
  }
  void End() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
    SetEvent(m_ready.Get());
  }
  // The next line; none when none has come yet or input has ended (Ended tells).
  std::optional<std::string> Pop() {
    std::lock_guard lock(m_mutex);
    if (m_lines.empty()) return std::nullopt;
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
  }
  bool Ended() {
    std::lock_guard lock(m_mutex);
    return m_ended && m_lines.empty();
  }

 private:
  seal::win::UniqueHandleObject m_ready;
  std::mutex m_mutex;
  std::deque<std::string> m_lines;
  bool m_ended = false;
};

// A 24-bit bitmap, white with a black block in the middle, as a page rendering.
void WritePageBitmap(const std::string& path, int width, int height) {
  const DWORD stride = DWORD(width * 3 + 3) & ~3u;
  const DWORD pixels = stride * DWORD(height);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + pixels;
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = pixels;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  std::string rows(pixels, '\xFF');
  for (int y = height / 4; y < height * 3 / 4; ++y)
    for (int x = width / 4; x < width * 3 / 4; ++x)
      rows.replace(size_t(y) * stride + size_t(x) * 3, 3, 3, '\0');
  bytes += rows;
  seal::win::UniqueFile out(CreateFileW(seal::win::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!out || !WriteFile(out.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    seal::win::ThrowLastError("WriteFile");
}

std::wstring ProgramFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return path.substr(0, path.find_last_of(L"\\/") + 1);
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
  bool Run(const std::string& line, const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "set" && words.size() == 3) {
      VARIANT value = Value(words[2]);
      const HRESULT hr = Invoke(words[1], DISPATCH_PROPERTYPUT, {value}, nullptr);
      Report(words[1], hr, nullptr);
      // The reader renders as many pages as it told the workbench.
      if (SUCCEEDED(hr) && words[1] == "PageCount" && V_VT(&value) == VT_I4)
        m_pageCount = V_I4(&value);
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
    } else if (verb == "remote" && words.size() >= 2) {
      SendRemoteCommand(line.substr(line.find_first_not_of(" \t", line.find(verb) + verb.size())));
    } else if (verb == "pump" && words.size() == 1) {
      PumpWaiting();
    } else if (verb == "wait" && words.size() == 2 && Number(words[1]) >= 0) {
      PumpUntil(nullptr, DWORD(Number(words[1])));
    } else if (verb == "pages" && words.size() == 3 && Number(words[1]) > 0 &&
               Number(words[2]) > 0) {
      m_pageWidth = Number(words[1]);
      m_pageHeight = Number(words[2]);
    } else if (verb == "printed" && words.size() == 2 && Number(words[1]) >= 0) {
      m_printed = Number(words[1]);
    } else if (verb == "record" && words.size() == 1) {
      for (const std::string& entry : g_record) std::cout << entry << "\n";
      g_record.clear();
    } else if (verb == "closedialogs" && words.size() == 1) {
      StartClosingDialogs();
    } else if (verb == "release" && words.size() == 1) {
      m_copdf.Reset();
    } else {
      return false;
    }
    std::cout.flush();
    return true;
  }

  // The reader's side of the host commands that ask it for more than a record.
  void OnHostCommand(int command) {
    if (command == 32861) {
      for (int page = 1; page <= m_pageCount; ++page) {
        VARIANT number, name;
        VariantInit(&number);
        VariantInit(&name);
        V_VT(&number) = VT_I4;
        V_I4(&number) = page;
        if (SUCCEEDED(Invoke("GetPageFileName", DISPATCH_METHOD, {number}, &name)) &&
            V_VT(&name) == VT_BSTR) {
          WritePageBitmap(seal::win::FromBstr(V_BSTR(&name)), m_pageWidth, m_pageHeight);
          g_record.push_back("page " + std::to_string(page) + " " + std::to_string(m_pageWidth) +
                             "x" + std::to_string(m_pageHeight));
        }
        VariantClear(&name);
      }
    } else if (command == 32799 && m_printed) {
      VARIANT copies, result;
      VariantInit(&copies);
      VariantInit(&result);
      V_VT(&copies) = VT_I4;
      V_I4(&copies) = *m_printed;
      Invoke("PrintDone", DISPATCH_METHOD, {copies}, &result);
      VariantClear(&result);
    }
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

  void SendRemoteCommand(const std::string& text) {
    VARIANT handle;
    VariantInit(&handle);
    const HRESULT hr = Invoke("SignWinHandle", DISPATCH_PROPERTYGET, {}, &handle);
    if (FAILED(hr) || V_VT(&handle) != VT_I4) {
      Report("remote", FAILED(hr) ? hr : E_UNEXPECTED, nullptr);
      return;
    }
    const std::wstring program = ProgramFolder() + L"SendCommand.exe";
    std::wstring commandLine = seal::win::QuotedArgument(program) + L" " +
                               std::to_wstring(V_I4(&handle)) + L" " +
                               seal::win::QuotedArgument(seal::win::Wide(text));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
      seal::win::ThrowLastError("CreateProcess SendCommand.exe");
    seal::win::UniqueHandleObject processHandle(process.hProcess), thread(process.hThread);
    // The workbench lives on this thread: it answers the sender only while messages are handled.
    PumpUntil(processHandle.Get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(processHandle.Get(), &exitCode);
    std::cout << "remote=" << static_cast<int32_t>(exitCode) << "\n";
  }

  static long Number(const std::string& word) {
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0' ? n : -1;
  }

  HWND m_app;
  HWND m_form;
  ComPtr<IDispatch> m_copdf;
  std::string m_failure;  // the description of the last failed call
  int m_pageCount = 0;    // the last PageCount set
  int m_pageWidth = 200, m_pageHeight = 100;
  std::optional<int> m_printed;
};

Host* g_host = nullptr;

}  // namespace

int main() {
  try {
    seal::win::ComApartment apartment;
    Host host;
    host.Create();
    g_host = &host;
    g_onHostCommand = [](int command) {
      try {
        g_host->OnHostCommand(command);
      } catch (const std::exception& e) {
        g_record.push_back(std::string("failed: ") + e.what());
      }
    };
    LineQueue input;
    std::thread reader([&input] {
      for (std::string line; std::getline(std::cin, line);) input.Push(std::move(line));
      input.End();
    });
    int status = 0;
    for (;;) {
      std::optional<std::string> line = input.Pop();
      if (!line) {
        if (input.Ended()) break;
        PumpUntil(input.Ready(), INFINITE);
        continue;
      }
      if (!line->empty() && line->back() == '\r') line->pop_back();
      const std::vector<std::string> words = Split(*line);
      if (words.empty() || words[0][0] == '#') continue;
      if (!host.Run(*line, words)) {
        std::cerr << "ReaderHost: cannot understand: " << *line << "\n";
        status = 2;
      }
    }
    reader.join();
    g_onHostCommand = nullptr;
    if (g_closing.exchange(false)) g_closer.join();
    host.Close();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "ReaderHost: " << e.what() << "\n";
    std::cerr.flush();
    // The input thread may still wait for a line: end the process under it.
    ExitProcess(1);
  }
}
