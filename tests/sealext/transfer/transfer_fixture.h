#pragma once
// A real workbench with the reader's side played by a window of the test: it records host
// commands and replies, and renders pages when asked. The loopback servers started by the test
// run are reached through their ports file; their test authority is trusted for the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../outside/outside_setup.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/ui.h"

namespace seal::test {

// The ports of the loopback servers: plain HTTP, HTTPS with a trusted certificate, HTTPS with
// an untrusted one, and one where nothing listens.
struct LoopbackPorts {
  int http = 0, https = 0, untrusted = 0, closed = 0;
};
const LoopbackPorts& Ports();
// Where the servers serve files from and store uploads.
std::string ServerFolder(const std::string& name);

// Adds the servers' test authority to the machine's trusted roots of the Wine prefix, or takes
// it out again; the test run's fixture does this around all transfer tests
// (test_transfer --trust-test-authority / --distrust-test-authority).
void TrustTestAuthority(bool trusted);

// The reader's window as far as transfers need it.
class ReaderWindow {
 public:
  ReaderWindow();
  ~ReaderWindow();
  ReaderWindow(const ReaderWindow&) = delete;
  ReaderWindow& operator=(const ReaderWindow&) = delete;
  int32_t Handle() const { return HandleToLong(m_window.Get()); }

  std::vector<std::pair<WPARAM, LPARAM>> commands;  // host commands in order
  std::vector<std::string> replies;                 // reply texts in order
  std::function<void()> onRenderPages;              // host command 32861

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  win::UniqueWindow m_window;
};

// A workbench over a folder of its own, with a working file loaded.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Folder(const std::string& name) const {
    return std::filesystem::path(dir.File(name)).make_preferred().string();
  }
  // Files in the page folder.
  std::vector<std::string> PageFolderFiles() const;
  // Files of the temporary folder outside the page folder.
  std::vector<std::string> StrayTempFiles() const;

  TempDir dir;
  std::unique_ptr<workbench::TfrmPDF> form;
  ReaderWindow reader;
  RecordingUi* ui = nullptr;
  std::string working;  // the working file
};

}  // namespace seal::test
