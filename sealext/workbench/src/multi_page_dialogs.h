#pragma once
// The straddle and multi-page seal dialogs behind TWin32Ui.
#include <windows.h>

#include <functional>
#include <string>

#include "workbench/ui.h"

namespace seal::workbench {

using TShowText = std::function<void(const std::string&)>;
bool ShowStraddleDialog(HWND owner, int pageCount, const TShowText& show, TStraddleChoice& choice);
bool ShowMultiPageDialog(HWND owner, int pageCount, const TShowText& show,
                         TMultiPageChoice& choice);

}  // namespace seal::workbench
