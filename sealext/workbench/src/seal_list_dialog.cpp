#include "seal_list_dialog.h"

#include <commctrl.h>

#include "winsupport/win.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {
namespace {

struct TSealListState {
  const std::vector<TSealListEntry>* entries;
  const TSealListAction* onDoubleClick;
};

struct TColumn {
  const wchar_t* caption;
  int width;  // pixels
};
const TColumn kColumns[] = {{L"签章域", 150}, {L"签章人", 150}, {L"签章时间", 150}};

HWND List(HWND dialog) { return GetDlgItem(dialog, IDC_SEAL_LIST); }

void SetCell(HWND list, int row, int column, const std::string& text) {
  std::wstring wide = win::Wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

void FillList(HWND list, const std::vector<TSealListEntry>& entries) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int i = 0; i < int(std::size(kColumns)); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(kColumns[i].caption);
    column.cx = kColumns[i].width;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
  for (int row = 0; row < int(entries.size()); ++row) {
    // The row keeps its entry's index: rows and entries stay paired whatever the list does.
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = row;
    const int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    const TSealListEntry& entry = entries[size_t(row)];
    SetCell(list, at, 0, entry.fieldName);
    SetCell(list, at, 1, entry.signerName);
    SetCell(list, at, 2, entry.timeText);
  }
}

void OnDoubleClick(HWND dialog, int row) {
  auto* state = reinterpret_cast<TSealListState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state || row < 0) return;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(List(dialog), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
  const size_t index = size_t(item.lParam);
  if (index >= state->entries->size() || !*state->onDoubleClick) return;
  try {
    (*state->onDoubleClick)((*state->entries)[index]);
  } catch (...) {
    // Nothing may unwind through the system's dialog code; the action reports its own failures.
  }
}

INT_PTR CALLBACK SealListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      FillList(List(dialog), *reinterpret_cast<TSealListState*>(lParam)->entries);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_SEAL_LIST && header->code == NM_DBLCLK)
        OnDoubleClick(dialog, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        SendMessageW(List(dialog), LVM_DELETEALLITEMS, 0, 0);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowSealListDialog(HWND owner, const std::vector<TSealListEntry>& entries,
                        const TSealListAction& onDoubleClick) {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&classes);
  TSealListState state{&entries, &onDoubleClick};
  if (DialogBoxParamW(win::ThisModule(), MAKEINTRESOURCEW(IDD_SEAL_LIST), owner, &SealListProc,
                      reinterpret_cast<LPARAM>(&state)) == -1)
    win::ThrowLastError("DialogBoxParam");
}

// The base seam shows no list: only the real windows do.
void TWorkbenchUi::ShowSealList(const std::vector<TSealListEntry>&, const TSealListAction&) {}

}  // namespace seal::workbench
