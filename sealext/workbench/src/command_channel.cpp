// The command channel: WM_COPYDATA command messages, host commands and the command timer.
#include "workbench/frm_pdf.h"

namespace seal::workbench {

void TfrmPDF::SendHostCommand(int command, LPARAM lParam) const {
  SendMessageW(static_cast<HWND>(LongToHandle(AppHandle)), WM_COMMAND, WPARAM(command), lParam);
}

LRESULT TfrmPDF::HandleCommandMessage(const COPYDATASTRUCT* /*data*/) { return 0; }

void TfrmPDF::StartCommandTimer(int tag) {
  CommandTimerTag = tag;
  SetTimer(Handle(), kCommandTimerId, 1, nullptr);
}

void TfrmPDF::OnCommandTimer() {
  KillTimer(Handle(), kCommandTimerId);
  CommandTimerTag = 0;
}

}  // namespace seal::workbench
