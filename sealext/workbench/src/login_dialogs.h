#pragma once
// The seal server's dialogs behind TWin32Ui: login, seal chooser and PFX password.
#include <windows.h>

#include <string>
#include <vector>

#include "workbench/ui.h"

namespace seal::workbench {

bool ShowLoginDialog(HWND owner, const TLoginAttempt& attempt);
int ShowSealChooser(HWND owner, const std::vector<std::string>& names);
bool ShowPfxPasswordDialog(HWND owner, const TPasswordCheck& check);

}  // namespace seal::workbench
