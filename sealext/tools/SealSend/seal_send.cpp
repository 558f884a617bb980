// SealSend: sends one command message to a running workbench and prints the message result and
// the replies it receives. How administrators script the suite.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsupport/win.h"

namespace {

constexpr wchar_t kWorkbenchClass[] = L"TfrmPDF";
constexpr wchar_t kReplyClass[] = L"SealSendReplies";

// These values match the exit status listed in the usage text.
enum TExit { exDone = 0, exNotFound = 1, exError = 2 };

const char kUsage[] =
    "usage: SealSend [--window HANDLE | --listen] COMMAND [--timeout SECONDS] [--wait MS]\n"
    "\n"
    "Sends one command message to a running workbench and prints its result and replies.\n"
    "\n"
    "COMMAND is one of:\n"
    "  --id N [--param TEXT]   command N with TEXT (default empty) as its parameter\n"
    "  --xml TEXT              the command message itself\n"
    "  --file PATH             the command message read from PATH ('-': standard input)\n"
    "\n"
    "Where the command goes:\n"
    "  (default)               the one workbench window running on this desktop\n"
    "  --window HANDLE         the workbench window HANDLE (decimal, or hexadecimal with 0x)\n"
    "  --listen                print this program's reply window as 'window: HANDLE', wait until\n"
    "                          the reader names it as its reply window, then send the command\n"
    "                          to the workbench that answered\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS       give up when the workbench has not answered by then (default:\n"
    "                          wait, since a command may show a dialog to the user)\n"
    "  --wait MS               keep receiving replies for MS milliseconds after the answer\n"
    "  --help, --version\n"
    "\n"
    "Output: 'result: N' (the message result), then 'reply: TEXT' for every reply received,\n"
    "in order. Exit status: 0 sent and answered, 1 no workbench found, 2 error.\n";

// ParseArguments fills this. After its checks, exactly one of id, xml and file is set unless help
// or version was asked, and listen and window are never both set.
struct TOptions {
  std::optional<HWND> window;
  bool listen = false;
  std::optional<long> id;
  std::optional<std::string> param;  // ANSI
  std::optional<std::string> xml;    // ANSI
  std::optional<std::wstring> file;
  DWORD timeoutMs = 0;  // 0: no limit
  DWORD waitMs = 0;
  bool help = false, version = false;
};

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Accepts only text that is a number all the way through, so '12x', empty text and values beyond
// long long all give nullopt.
std::optional<long long> Number(const std::wstring& text, int base = 10) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, base);
  if (*end != L'\0' || errno == ERANGE) return std::nullopt;
  return value;
}

HWND WindowArgument(const std::wstring& text) {
  // A 0x or 0X prefix followed by digits switches to base 16, so '0x1A' parses '1A'. A bare '0x'
  // stays decimal and fails.
  const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  const std::optional<long long> value = Number(hex ? text.substr(2) : text, hex ? 16 : 10);
  // Window handles travel as 32-bit numbers, as SignWinHandle gives them.
  if (!value || *value <= 0 || *value > 0xFFFFFFFFLL)
    throw TUsageError("--window: '" + seal::win::Utf8(text) + "' is not a window handle");
  // The 32-bit value is sign-extended through LONG into a handle, so 0xFFFFFFFF becomes -1.
  return static_cast<HWND>(LongToHandle(LONG(uint32_t(*value))));
}

DWORD MillisArgument(const std::wstring& name, const std::wstring& text, long long scale) {
  const std::optional<long long> value = Number(text);
  // The bound caps the product at one day. For --timeout (scale 1000) the most is 86400 s, which
  // is 86400000 ms and far below INFINITE.
  if (!value || *value < 0 || *value > 86400000LL / scale)
    throw TUsageError(seal::win::Utf8(name) + ": '" + seal::win::Utf8(text) +
                      "' is not a number in range");
  return DWORD(*value * scale);
}

TOptions ParseArguments(int argc, wchar_t** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    std::wstring name = argv[i];
    std::optional<std::wstring> inlineValue;
    // Only arguments starting with -- are split, at the first '='. '--timeout=30' gives name
    // --timeout and value 30, and the value may itself contain '='.
    if (const size_t equals = name.find(L'='); name.rfind(L"--", 0) == 0 && equals != name.npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    // Uses the inline value if there is one; otherwise it consumes the next argument and advances
    // i so the loop skips it.
    const auto value = [&]() -> std::wstring {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) throw TUsageError(seal::win::Utf8(name) + " needs a value");
      return argv[++i];
    };
    // Only options checked with this are refused when repeated; --timeout and --wait simply keep
    // the last value.
    const auto once = [&](bool given) {
      if (given) throw TUsageError(seal::win::Utf8(name) + " given twice");
    };
    if (name == L"--help" || name == L"-h") {
      options.help = true;
    } else if (name == L"--version") {
      options.version = true;
    } else if (name == L"--window") {
      once(options.window.has_value());
      options.window = WindowArgument(value());
    } else if (name == L"--listen") {
      options.listen = true;
    } else if (name == L"--id") {
      once(options.id.has_value());
      const std::wstring text = value();
      const std::optional<long long> id = Number(text);
      // The id must fit in 32 bits, so 2147483648 is refused.
      if (!id || *id < INT32_MIN || *id > INT32_MAX)
        throw TUsageError("--id: '" + seal::win::Utf8(text) +
                          "' is not a command number (use --xml to send any text)");
      options.id = long(*id);
    } else if (name == L"--param") {
      once(options.param.has_value());
      // Texts become ANSI here because the command message travels as ANSI text.
      options.param = seal::win::Ansi(value());
    } else if (name == L"--xml") {
      once(options.xml.has_value());
      options.xml = seal::win::Ansi(value());
    } else if (name == L"--file") {
      once(options.file.has_value());
      options.file = value();
    } else if (name == L"--timeout") {
      options.timeoutMs = MillisArgument(name, value(), 1000);
    } else if (name == L"--wait") {
      options.waitMs = MillisArgument(name, value(), 1);
    } else {
      throw TUsageError("unknown argument '" + seal::win::Utf8(name) + "'");
    }
  }
  // Help and version skip the consistency checks, so '--help' alone is accepted.
  if (options.help || options.version) return options;
  const int commands =
      int(options.id.has_value()) + int(options.xml.has_value()) + int(options.file.has_value());
  if (commands != 1) throw TUsageError("give exactly one of --id, --xml and --file");
  if (options.param && !options.id) throw TUsageError("--param goes with --id");
  if (options.listen && options.window)
    throw TUsageError("--listen and --window exclude each other");
  return options;
}

// Only &, < and > are replaced, which is enough for text inside the m element; quotes pass
// unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ReadAll(const std::wstring& path) {
  FILE* stream = nullptr;
  if (path == L"-") {
    // Binary mode makes standard input yield the bytes unchanged, without CRLF translation.
    _setmode(_fileno(stdin), _O_BINARY);
    stream = stdin;
  } else if (_wfopen_s(&stream, path.c_str(), L"rb") != 0 || !stream) {
    throw std::runtime_error("cannot read '" + seal::win::Utf8(path) +
                             "': " + seal::win::SystemMessage(GetLastError()));
  }
  std::string bytes;
  char buffer[1 << 16];
  // Reads 64 KiB chunks until fread returns 0, then checks ferror to tell end of input from a read
  // failure.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) bytes.append(buffer, n);
  const bool failed = std::ferror(stream) != 0;
  if (stream != stdin) std::fclose(stream);
  if (failed) throw std::runtime_error("cannot read '" + seal::win::Utf8(path) + "'");
  return bytes;
}

// The command message as it travels: ANSI text; the NUL is added when it is sent.
std::string CommandMessage(const TOptions& options) {
  if (options.xml) return *options.xml;
  if (options.file) return ReadAll(*options.file);
  // For example, --id 7 --param 'a<b' gives <c id="7"><m>a&lt;b</m></c>, and without --param the m
  // element is empty.
  return "<c id=\"" + std::to_string(*options.id) + "\"><m>" + Escaped(options.param.value_or("")) +
         "</m></c>";
}

bool IsWorkbench(HWND window) {
  // A class name longer than the buffer is truncated and then fails to compare equal.
  wchar_t name[64];
  return IsWindow(window) && GetClassNameW(window, name, 64) > 0 &&
         std::wcscmp(name, kWorkbenchClass) == 0;
}

// Every workbench window of this desktop: one per reader process.
std::vector<HWND> Workbenches() {
  std::vector<HWND> found;
  HWND window = nullptr;
  // Each call searches top-level windows of the class after the previous one found, so the loop
  // visits each of them once.
  while ((window = FindWindowExW(nullptr, window, kWorkbenchClass, nullptr)) != nullptr)
    found.push_back(window);
  return found;
}

// Replies arrive as WM_COPYDATA while this thread waits for the workbench.
std::vector<std::string> g_replies;

LRESULT CALLBACK ReplyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string text;
    if (data && data->lpData) {
      // The text ends at its NUL, never past the bytes sent.
      const char* bytes = static_cast<const char*>(data->lpData);
      text.assign(bytes, strnlen(bytes, data->cbData));
    }
    // Every WM_COPYDATA is kept in arrival order, including empty ones, so the printed replies
    // match what was received.
    g_replies.push_back(std::move(text));
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

seal::win::UniqueWindow MakeReplyWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ReplyWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kReplyClass;
  if (!RegisterClassExW(&windowClass)) seal::win::ThrowLastError("RegisterClassEx");
  seal::win::UniqueWindow window(CreateWindowExW(0, kReplyClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                                 nullptr, windowClass.hInstance, nullptr));
  if (!window) seal::win::ThrowLastError("CreateWindowEx");
  return window;
}

// Handles this thread's messages until done() holds or the time is up (false).
template <typename Done>
bool PumpUntil(DWORD milliseconds, const Done& done) {
  // When the limit is INFINITE the deadline is never consulted.
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    // With 0 ms this returns after a single pass over the pending messages.
    if (milliseconds != INFINITE && now >= deadline) return false;
    // With no handles this only sleeps until input arrives or the remaining time passes; the loop
    // then dispatches what came.
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              milliseconds == INFINITE ? INFINITE : DWORD(deadline - now),
                              QS_ALLINPUT);
  }
}

// The workbench handle in a reply with id 1 ("<r id="1"><m>HANDLE</m></r>"), if it is one.
std::optional<HWND> WorkbenchNamedBy(const std::string& reply) {
  const std::string head = "<r id=\"1\"><m>";
  // The reply must begin exactly with the head, so '<r id="1"><m>657430</m></r>' yields handle
  // 657430. Anything after </m> is ignored.
  if (reply.rfind(head, 0) != 0) return std::nullopt;
  const size_t end = reply.find("</m>", head.size());
  if (end == std::string::npos) return std::nullopt;
  const std::optional<long long> value =
      Number(seal::win::Wide(reply.substr(head.size(), end - head.size())));
  if (!value) return std::nullopt;
  return static_cast<HWND>(LongToHandle(LONG(*value)));
}

void PrintLine(const std::string& label, const std::string& ansi) {
  // The terminal gets UTF-8 whatever the code page of the workbench's texts.
  const std::string text = seal::win::Utf8(seal::win::Wide(ansi));
  std::fwrite(label.data(), 1, label.size(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Run(const TOptions& options) {
  // Read before anything else: a bad file is the caller's error whatever runs.
  std::string text = CommandMessage(options);
  seal::win::UniqueWindow replies = MakeReplyWindow();
  // A timeout of 0 seconds means the send waits without limit.
  const DWORD timeout = options.timeoutMs ? options.timeoutMs : INFINITE;

  HWND workbench = nullptr;
  if (options.window) {
    // A window named with --window is checked by its class name before anything is sent to it.
    if (!IsWorkbench(*options.window))
      throw std::runtime_error("window " + std::to_string(HandleToLong(*options.window)) +
                               " is not a workbench window");
    workbench = *options.window;
  } else if (options.listen) {
    // The reader names our window as its reply window; the workbench answers with its own
    // handle (reply id 1), which is where the command goes.
    PrintLine("window: ", std::to_string(HandleToLong(replies.Get())));
    // seen carries across pump passes, so each reply is examined once; replies that name no
    // workbench stay in g_replies for printing.
    size_t seen = 0;
    const bool named = PumpUntil(timeout, [&] {
      for (; seen < g_replies.size(); ++seen) {
        const std::optional<HWND> named = WorkbenchNamedBy(g_replies[seen]);
        if (named && IsWorkbench(*named)) {
          workbench = *named;
          return true;
        }
      }
      return false;
    });
    if (!named) {
      std::fputs("SealSend: no workbench named this window as its reply window in time\n", stderr);
      // On timeout, the replies gathered so far are still printed to help explain the miss.
      for (const std::string& reply : g_replies) PrintLine("reply: ", reply);
      return exNotFound;
    }
  } else {
    const std::vector<HWND> found = Workbenches();
    if (found.empty()) {
      std::fputs("SealSend: no workbench is running (no window of class TfrmPDF)\n", stderr);
      return exNotFound;
    }
    // Several workbenches is an error (status 2), not 'not found', because the caller must choose
    // one.
    if (found.size() > 1)
      throw std::runtime_error(std::to_string(found.size()) +
                               " workbenches are running; name one with --window");
    workbench = found[0];
  }

  // cbData counts the terminating NUL, which std::string keeps after its data.
  COPYDATASTRUCT data{0, DWORD(text.size() + 1), text.data()};
  DWORD_PTR result = 0;
  // Replies sent to our window while the workbench handles the command are dispatched here
  // during the wait.
  if (timeout == INFINITE) {
    SetLastError(ERROR_SUCCESS);
    // This waits without limit; while it waits, messages sent to our reply window from other
    // threads are still dispatched.
    result = SendMessageW(workbench, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    // The send result alone cannot tell an answer from a window that vanished, so the window is
    // checked again.
    if (!IsWindow(workbench))
      throw std::runtime_error("the workbench window went away before it answered");
  } else if (!SendMessageTimeoutW(workbench, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_NORMAL, timeout, &result)) {
    const DWORD error = GetLastError();
    // A failure with no error code set is also reported as a timeout.
    throw std::runtime_error(error == ERROR_TIMEOUT || error == ERROR_SUCCESS
                                 ? "the workbench did not answer within " +
                                       std::to_string(options.timeoutMs / 1000) + " s"
                                 : "sending failed: " + seal::win::SystemMessage(error));
  }
  // The done condition is never true, so this always runs to waitMs, collecting late replies.
  PumpUntil(options.waitMs, [] { return false; });

  // The result is printed as a signed 32-bit value.
  PrintLine("result: ", std::to_string(LONG(result)));
  for (const std::string& reply : g_replies) PrintLine("reply: ", reply);
  return exDone;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary stdout writes the UTF-8 bytes and '\n' unchanged.
  _setmode(_fileno(stdout), _O_BINARY);
  TOptions options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "SealSend: %s\n(SealSend --help for usage)\n", e.what());
    return exError;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return exDone;
  }
  if (options.version) {
    std::puts("SealSend " SEAL_VERSION);
    return exDone;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    // Flushing first keeps lines already printed ahead of the error message when both go to one
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "SealSend: %s\n", e.what());
    return exError;
  }
}
