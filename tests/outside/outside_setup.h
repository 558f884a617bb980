#pragma once
// What the outside tests share: the stand-ins' folder on the DLL search path, VqtMiddle
// registered, and a software seal key made by VqtKeySetup from test identities.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "workbench/ui.h"

namespace seal::test {

// A full Windows path for a path the tests hold (which may be in POSIX form).
std::string WinPath(const std::string& path);

struct SoftKey {
  std::string binFolder;        // the stand-ins
  std::string keyFolder;        // the key folder
  std::string unitPicture;      // seal U001, type 1, identity 0
  std::string personalPicture;  // seal P001, type 2, identity 1
  std::string provider;         // provider name given to VqtKeySetup
};

// Made once per process: registers VqtMiddle.dll, builds the key, sets the DLL directory.
const SoftKey& Key();

// Runs VqtMiddle.dll's DllRegisterServer or DllUnregisterServer in this process.
void RegisterMiddleware(bool registered);

// A user-interface double that records every message and answers "yes".
class RecordingUi : public workbench::TWorkbenchUi {
 public:
  int ShowMessage(const std::string& text, int style) override {
    messages.emplace_back(text, style);
    return workbench::kResultYes;
  }
  void ShowError(const std::string& failure) override { errors.push_back(failure); }
  void ShowBox(const std::string& title, const std::string& text) override {
    boxes.emplace_back(title, text);
  }
  std::vector<std::pair<std::string, int>> messages;
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> boxes;

  // The seal list: every list shown is kept; onSealList acts while it is "open" (it may run
  // the double-click action on an entry).
  void ShowSealList(const std::vector<workbench::TSealListEntry>& entries,
                    const workbench::TSealListAction& onDoubleClick) override {
    sealLists.push_back(entries);
    if (onSealList) onSealList(entries, onDoubleClick);
  }
  std::vector<std::vector<workbench::TSealListEntry>> sealLists;
  std::function<void(const std::vector<workbench::TSealListEntry>&,
                     const workbench::TSealListAction&)>
      onSealList;
};

// Waits on a helper thread for a dialog titled title, then acts on it; join the thread after
// the call that shows the dialog has returned. found tells whether it appeared.
std::thread AnswerDialog(const std::wstring& title, std::function<void(HWND)> act, bool& found);

}  // namespace seal::test
