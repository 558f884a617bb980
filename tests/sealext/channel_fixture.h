#pragma once
// A workbench in this process with a window of the test as the reader's main window and
// active form: command messages go in through SendMessage to the workbench window, and what the
// reader would receive (host commands, replies) is recorded in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../outside/outside_setup.h"
#include "workbench/frm_pdf.h"

namespace seal::test {

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    auto ui = std::make_unique<RecordingUi>();
    m_ui = ui.get();
    workbench.SetUi(std::move(ui));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ReaderProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ChannelTestReader";
    RegisterClassExW(&windowClass);
    m_reader = CreateWindowExW(0, L"ChannelTestReader", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    SetWindowLongPtrW(m_reader, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    workbench.AppHandle = workbench.ActiveFormHandle = HandleToLong(m_reader);
  }
  ~ChannelTest() override { DestroyWindow(m_reader); }

  // A command message as a caller sends it; the message result.
  LRESULT Send(std::string text) {
    COPYDATASTRUCT data{0, DWORD(text.size() + 1), text.data()};
    return SendMessageW(workbench.Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  LRESULT Command(int id, const std::string& parameter) {
    return Send("<c id=\"" + std::to_string(id) + "\"><m>" + parameter + "</m></c>");
  }
  void OpenDocument() {
    workbench.LoadPDF(workbench.TempFolder() + "channel-test.pdf");
    ASSERT_TRUE(workbench.DocumentOpen);
  }
  // What the reader received since the last call: "command ID LPARAM" or "reply TEXT".
  std::vector<std::string> Received() { return std::exchange(m_received, {}); }
  const std::vector<std::pair<std::string, int>>& Messages() const { return m_ui->messages; }
  void ForgetMessages() { m_ui->messages.clear(); }

  workbench::TfrmPDF workbench;
  // Runs while the reader handles a host command, as the reader's own calls back would.
  std::function<void(int command, LPARAM lParam)> onHostCommand;

 private:
  static LRESULT CALLBACK ReaderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ChannelTest*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COMMAND) {
      self->m_received.push_back("command " + std::to_string(wParam) + " " +
                                 std::to_string(lParam));
      if (self->onHostCommand) self->onHostCommand(int(wParam), lParam);
      return 0;
    }
    if (self && message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const char* text = static_cast<const char*>(data->lpData);
      // The length counts the NUL; the type is 0.
      EXPECT_EQ(data->dwData, 0u);
      EXPECT_EQ(text[data->cbData - 1], '\0');
      self->m_received.push_back("reply " + std::string(text, data->cbData - 1));
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  RecordingUi* m_ui = nullptr;
  HWND m_reader = nullptr;
  std::vector<std::string> m_received;
};

}  // namespace seal::test
