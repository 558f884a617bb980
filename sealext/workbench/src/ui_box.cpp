/*
 * Shows text under title in a topmost error box with one OK button, owned by the active window.
 */
#include <windows.h>

#include "winsupport/win.h"
#include "workbench/ui.h"

namespace seal::workbench {

void TWorkbenchUi::ShowBox(const std::string& title, const std::string& text) {
  MessageBoxW(GetActiveWindow(), win::Wide(text).c_str(), win::Wide(title).c_str(),
              MB_OK | MB_ICONERROR | MB_TOPMOST);
}

}  // namespace seal::workbench
