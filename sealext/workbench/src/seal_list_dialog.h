#pragma once
// The seal list dialog "电子印章列表": one row per signature (field name, signer, time) and a
// close button; a double-click on a row hands that row's entry to the caller.
#include <windows.h>

#include <vector>

#include "workbench/ui.h"

namespace seal::workbench {

// Modal, owned by owner; returns when the user closes it.
void ShowSealListDialog(HWND owner, const std::vector<TSealListEntry>& entries,
                        const TSealListAction& onDoubleClick);

}  // namespace seal::workbench
