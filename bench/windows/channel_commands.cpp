// Command 48 from another process under Windows (or Wine): N command messages (10,000 by
// default) against the same number of bare WM_COPYDATA messages to a window that does nothing,
// interleaved in the same run, and the workbench process's memory at the start and the end of
// the run. Command 48 answers in the message result alone, so it shows the channel's own cost:
// reading the message, the dispatch and nothing else.
//   channel_commands.exe [N]          the workbench side; starts the sender itself
//   channel_commands.exe sender ...   the sender side (started by the first)
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "message_windows.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace {

using seal::bench::MakeWindow;
using seal::bench::SendText;
using seal::workbench::TfrmPDF;

constexpr UINT kMarkMemory = WM_APP + 2;  // wParam 0 at the start, 1 at the end of the run
constexpr int kPageCount = 12;

PROCESS_MEMORY_COUNTERS_EX g_memory[2];

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      return 0;
    case kMarkMemory:
      GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&g_memory[wParam & 1]),
                           sizeof g_memory[0]);
      return 1;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

int Sender(HWND workbench, HWND bare, int rounds) {
  std::string command48 = "<c id=\"48\"><m></m></c>";
  std::string bareText = command48;  // the same bytes travel
  for (int i = 0; i < 200; ++i) {
    SendText(workbench, command48);
    SendText(bare, bareText);
  }
  SendMessageW(bare, kMarkMemory, 0, 0);
  std::vector<double> commandTimes, bareTimes;
  commandTimes.reserve(size_t(rounds));
  bareTimes.reserve(size_t(rounds));
  int wrong = 0;
  for (int i = 0; i < rounds; ++i) {
    LRESULT answer = 0;
    commandTimes.push_back(Millis([&] { answer = SendText(workbench, command48); }) * 1000.0);
    bareTimes.push_back(Millis([&] { SendText(bare, bareText); }) * 1000.0);
    if (answer != kPageCount) ++wrong;
  }
  SendMessageW(bare, kMarkMemory, 1, 0);

  const double command = Median(commandTimes), plain = Median(bareTimes);
  std::printf(
      "%d command 48 messages from another process, interleaved with %d bare ones; "
      "%d wrong answers\n",
      rounds, rounds, wrong);
  std::printf("bare WM_COPYDATA round trip  %8.1f us (median)\n", plain);
  std::printf("command 48 round trip        %8.1f us (median, %.2fx bare; target <= 2x: %s)\n",
              command, command / plain, command <= 2 * plain ? "met" : "over");
  return wrong == 0 ? 0 : 1;
}

int Workbench(const wchar_t* self, int rounds) {
  TfrmPDF workbench;
  // Command 48 needs a document; the reader told the workbench its page count.
  workbench.LoadPDF(workbench.TempFileName("pdf"));
  workbench.PageCount = kPageCount;
  HWND bare = MakeWindow(L"ChannelCommandsBare", BareWindowProc);

  std::wstring commandLine = seal::win::QuotedArgument(self) + L" sender " +
                             std::to_wstring(HandleToLong(workbench.Handle())) + L" " +
                             std::to_wstring(HandleToLong(bare)) + L" " + std::to_wstring(rounds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    seal::win::ThrowLastError("CreateProcess");
  seal::win::UniqueHandleObject processHandle(process.hProcess), thread(process.hThread);
  // Messages from the sender are handled while this thread waits.
  for (;;) {
    HANDLE waited = processHandle.Get();
    const DWORD woken = MsgWaitForMultipleObjects(1, &waited, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  DWORD status = 1;
  GetExitCodeProcess(processHandle.Get(), &status);

  // Private bytes read 0 under Wine; the commit charge stands in for them there.
  const auto kb = [](SIZE_T bytes) { return double(bytes) / 1024.0; };
  const auto& start = g_memory[0];
  const auto& end = g_memory[1];
  std::printf(
      "workbench process over the run: private %.0f KB -> %.0f KB, commit %.0f KB -> %.0f KB, "
      "working set %.0f KB -> %.0f KB\n",
      kb(start.PrivateUsage), kb(end.PrivateUsage), kb(start.PagefileUsage), kb(end.PagefileUsage),
      kb(start.WorkingSetSize), kb(end.WorkingSetSize));
  const bool grew =
      end.PrivateUsage > start.PrivateUsage || end.PagefileUsage > start.PagefileUsage;
  std::printf("memory over the run: %s\n", grew ? "grew" : "did not grow");
  DestroyWindow(bare);
  return int(status);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "sender") {
      const auto window = [&](int i) {
        return static_cast<HWND>(LongToHandle(std::atol(argv[i])));
      };
      return Sender(window(2), window(3), std::max(1, std::atoi(argv[4])));
    }
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    return Workbench(self, argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "channel_commands: %s\n", e.what());
    return 1;
  }
}
