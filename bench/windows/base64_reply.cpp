// The document as Base64 text (the reply to command 9) under Windows (or Wine): the workbench's
// operation on a working file of MB megabytes against the packet codec encoding the same bytes
// from memory in the same run, and the operation's peak memory against the size of the text.
// The peak is taken before the codec's run, which needs the whole file in memory.
//   base64_reply.exe [MB] [ROUNDS]
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/packet_codec.h"
#include "platform/file.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace {

using seal::workbench::TfrmPDF;
using seal::workbench::TWorkbenchFolders;

double Best(int rounds, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) best = std::min(best, Millis(body));
  return best;
}

PROCESS_MEMORY_COUNTERS Memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

double Mib(size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The reader's window: takes the reply and keeps only its length.
size_t g_replyLength = 0;
LRESULT CALLBACK ReaderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    g_replyLength = reinterpret_cast<const COPYDATASTRUCT*>(lParam)->cbData;
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::string root =
      seal::win::Ansi(std::wstring(temp)) + "base64-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(seal::win::Wide(root).c_str(), nullptr);
  const std::string working = root + "\\working.pdf";

  // A working file of pseudo-random bytes, written in blocks so that nothing big stays behind.
  const size_t size = size_t(megabytes) << 20;
  {
    auto file = seal::platform::File::Open(working, seal::platform::OpenMode::CreateDenyWrite);
    std::string block(1 << 20, '\0');
    uint32_t state = 12345;
    for (size_t at = 0; at < size; at += block.size()) {
      for (char& c : block) c = char((state = state * 1103515245u + 12345u) >> 24);
      file.WriteAt(int64_t(at), block.data(), block.size());
    }
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = ReaderProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"Base64BenchReader";
  RegisterClassW(&wc);
  HWND reader = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);

  TWorkbenchFolders folders = TWorkbenchFolders::System();
  folders.TempFolder = root + "\\";
  size_t textLength = 0;
  double operation = 0;
  PROCESS_MEMORY_COUNTERS before{}, after{};
  {
    TfrmPDF form(folders);
    form.ActiveFormHandle = HandleToLong(reader);
    form.LoadPDF(working);
    before = Memory();
    operation = Best(rounds, [&] { form.ReplyDocumentAsBase64(); });
    after = Memory();
    textLength = g_replyLength;
  }

  double codec = 0;
  size_t codecLength = 0;
  {
    const std::string bytes = seal::platform::ReadWholeFile(working);
    codec = Best(rounds, [&] { codecLength = seal::engine::EncodeStream(bytes).size(); });
  }
  DeleteFileW(seal::win::Wide(working).c_str());
  RemoveDirectoryW(seal::win::Wide(root).c_str());

  const double text = Mib(codecLength);
  std::printf("working file            %10.1f MiB\n", Mib(size));
  std::printf("Base64 text             %10.1f MiB (reply message %.1f MiB)\n", text,
              Mib(textLength));
  std::printf("command 9 operation     %10.1f ms (best of %d)\n", operation, rounds);
  std::printf("packet codec alone      %10.1f ms (best of %d, bytes in memory)\n", codec, rounds);
  std::printf("time ratio              %10.2f (bound 2.00)\n", operation / codec);
  std::printf("peak working set        %10.1f MiB = %.2f x text (%.1f MiB before)\n",
              Mib(after.PeakWorkingSetSize), Mib(after.PeakWorkingSetSize) / text,
              Mib(before.WorkingSetSize));
  std::printf("peak pagefile usage     %10.1f MiB = %.2f x text (%.1f MiB before)\n",
              Mib(after.PeakPagefileUsage), Mib(after.PeakPagefileUsage) / text,
              Mib(before.PagefileUsage));
  const bool ok = operation <= 2.0 * codec && Mib(after.PeakPagefileUsage) < 3.0 * text &&
                  Mib(after.PeakWorkingSetSize) < 3.0 * text && textLength == codecLength + 22;
  std::printf("%s\n", ok ? "within bounds" : "OUT OF BOUNDS");
  return ok ? 0 : 1;
}
