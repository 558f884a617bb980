// Command messages from another process under Windows (or Wine): the round trip of command 29
// (send, handle, reply received by the sender) against a bare WM_COPYDATA round trip to a
// window that does nothing, in the same run; and the workbench process's memory before and
// after 10,000 commands.
// A window that answers every message with a bare reply shows the floor of any command that
// replies.
//   channel_roundtrip.exe [N]          the workbench side; starts the sender itself
//   channel_roundtrip.exe sender ...   the sender side (started by the first)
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

constexpr UINT kSetReplyWindow = WM_APP + 1;  // lParam: the sender's reply window
constexpr UINT kMarkMemory = WM_APP + 2;      // wParam 0 before, 1 after the long run
constexpr int kLongRun = 10000;

// The workbench side.
TfrmPDF* g_workbench = nullptr;
PROCESS_MEMORY_COUNTERS_EX g_memory[2];
HWND g_replyWindow = nullptr;

// The least any command with a reply costs: the reply sent back, nothing read or built.
LRESULT CALLBACK EchoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    SendText(g_replyWindow, "<r id=\"2\"><m>1</m></r>");
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      return 0;
    case kSetReplyWindow:
      g_workbench->ActiveFormHandle = int32_t(lParam);
      g_replyWindow = static_cast<HWND>(LongToHandle(LONG(lParam)));
      return 1;
    case kMarkMemory:
      GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&g_memory[wParam & 1]),
                           sizeof g_memory[0]);
      return 1;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The sender side.
int g_replies = 0;

LRESULT CALLBACK ReplyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    ++g_replies;
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

double Micros(LARGE_INTEGER start, LARGE_INTEGER end) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart);
  }();
  return double(end.QuadPart - start.QuadPart) * 1e6 / frequency;
}

int Sender(HWND workbench, HWND bare, HWND echo, int rounds) {
  HWND replies = MakeWindow(L"ChannelRoundTripReplies", ReplyWindowProc);
  SendMessageW(bare, kSetReplyWindow, 0, HandleToLong(replies));
  const std::string command29 = "<c id=\"29\"><m></m></c>";
  const std::string bareText = "<c id=\"29\"><m></m></c>";  // the same bytes travel
  for (int i = 0; i < 200; ++i) {
    SendText(workbench, command29);
    SendText(bare, bareText);
    SendText(echo, bareText);
  }
  // Interleaved, so that all three see the same machine.
  std::vector<double> commandTimes, bareTimes, echoTimes;
  g_replies = 0;
  for (int i = 0; i < rounds; ++i) {
    LARGE_INTEGER t0, t1, t2, t3;
    QueryPerformanceCounter(&t0);
    SendText(workbench, command29);
    QueryPerformanceCounter(&t1);
    SendText(bare, bareText);
    QueryPerformanceCounter(&t2);
    SendText(echo, bareText);
    QueryPerformanceCounter(&t3);
    commandTimes.push_back(Micros(t0, t1));
    bareTimes.push_back(Micros(t1, t2));
    echoTimes.push_back(Micros(t2, t3));
  }
  const int repliesTimed = g_replies - rounds;  // the echoes reply too

  SendMessageW(bare, kMarkMemory, 0, 0);
  for (int i = 0; i < kLongRun; ++i) {
    if (i % 2)
      SendText(workbench, command29);
    else
      SendText(workbench, "<c id=\"44\"><m>entry-" + std::to_string(i) + ".pdf</m></c>");
  }
  SendMessageW(bare, kMarkMemory, 1, 0);

  const double command = Median(commandTimes), plain = Median(bareTimes),
               echoed = Median(echoTimes);
  std::printf("round trips: %d of each, interleaved; %d replies received for %d commands\n", rounds,
              repliesTimed, rounds);
  std::printf("bare WM_COPYDATA round trip       %8.1f us (median)\n", plain);
  std::printf("bare round trip with a bare reply %8.1f us (median, %.2fx bare)\n", echoed,
              echoed / plain);
  std::printf(
      "command 29 round trip with reply  %8.1f us (median, %.2fx bare; target <= 2x; "
      "%.2fx the bare reply)\n",
      command, command / plain, command / echoed);
  DestroyWindow(replies);
  return repliesTimed == rounds ? 0 : 1;
}

int Workbench(const wchar_t* self, int rounds) {
  TfrmPDF workbench;
  g_workbench = &workbench;
  HWND bare = MakeWindow(L"ChannelRoundTripBare", BareWindowProc);
  HWND echo = MakeWindow(L"ChannelRoundTripEcho", EchoWindowProc);

  // The workbench's own share, without any process boundary: command 29 and its reply within
  // this thread against one bare message.
  {
    HWND localReplies = MakeWindow(L"ChannelRoundTripLocalReplies", ReplyWindowProc);
    workbench.ActiveFormHandle = HandleToLong(localReplies);
    std::vector<double> commandTimes, bareTimes;
    for (int i = 0; i < rounds; ++i) {
      LARGE_INTEGER t0, t1, t2;
      QueryPerformanceCounter(&t0);
      SendText(workbench.Handle(), "<c id=\"29\"><m></m></c>");
      QueryPerformanceCounter(&t1);
      SendText(bare, "<c id=\"29\"><m></m></c>");
      QueryPerformanceCounter(&t2);
      commandTimes.push_back(Micros(t0, t1));
      bareTimes.push_back(Micros(t1, t2));
    }
    std::printf("in one thread: command 29 with reply %.1f us, bare message %.1f us (medians)\n",
                Median(commandTimes), Median(bareTimes));
    std::fflush(stdout);
    workbench.ActiveFormHandle = 0;
    DestroyWindow(localReplies);
  }

  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" sender " +
                             std::to_wstring(HandleToLong(workbench.Handle())) + L" " +
                             std::to_wstring(HandleToLong(bare)) + L" " +
                             std::to_wstring(HandleToLong(echo)) + L" " + std::to_wstring(rounds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    seal::win::ThrowLastError("CreateProcess");
  // Messages from the sender are handled while this thread waits.
  for (;;) {
    const DWORD woken =
        MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  const auto kb = [](SIZE_T bytes) { return double(bytes) / 1024.0; };
  std::printf(
      "workbench process over %d commands: private %.0f KB -> %.0f KB, "
      "commit %.0f KB -> %.0f KB, working set %.0f KB -> %.0f KB\n",
      kLongRun, kb(g_memory[0].PrivateUsage), kb(g_memory[1].PrivateUsage),
      kb(g_memory[0].PagefileUsage), kb(g_memory[1].PagefileUsage), kb(g_memory[0].WorkingSetSize),
      kb(g_memory[1].WorkingSetSize));
  DestroyWindow(echo);
  DestroyWindow(bare);
  return int(status);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "sender") {
      const auto window = [&](int i) {
        return static_cast<HWND>(LongToHandle(std::atol(argv[i])));
      };
      return Sender(window(2), window(3), window(4), std::max(1, std::atoi(argv[5])));
    }
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    return Workbench(self, argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "channel_roundtrip: %s\n", e.what());
    return 1;
  }
}
