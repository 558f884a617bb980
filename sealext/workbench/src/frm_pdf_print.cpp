// Print control: the reader prints; the workbench says when, what and how many copies.
#include "winsupport/win.h"
#include "workbench/command_channel.h"
#include "workbench/frm_pdf.h"

namespace seal::workbench {

void TfrmPDF::PrintPages(const std::string& pageList) {
  if (pageList.empty()) {
    SendHostCommand(hcPrint, kPrintAllPages);
    return;
  }
  const TPageList pages = NormalisePageList(pageList, PageCount);
  switch (pages.Status) {
    case TPageList::plSyntax:
      Ui().ShowMessage(win::Ansi(L"\r\n页码范围的语法无效。\r\n请输入页码和/或页码范围,用逗号隔开。"
                                 L"例如,1,3,5-12。"),
                       msInformation);
      return;
    case TPageList::plBeyondPageCount:
      Ui().ShowMessage(win::Ansi(L"\r\n页码范围无效。\r\n请输入介于 1 和 ") +
                           std::to_string(PageCount) + win::Ansi(L" 之间的数值"),
                       msInformation);
      return;
    case TPageList::plValid:
      break;
  }
  // A list of nothing but commas prints nothing.
  if (pages.Normalised.empty()) return;
  PrintPageList = pages.Normalised;
  SendHostCommand(hcPrint, kPrintPageList);
}

int32_t TfrmPDF::PrintCopies(int32_t allowed) {
  AllowPrintNumber = RemainingCopies = allowed;
  int32_t result = 0;
  if (allowed >= 1) {
    // The reader reports the copies it printed through PrintDone before the host command
    // returns.
    PrintLimitActive = true;
    SendHostCommand(hcPrint, kPrintAllPages);
    result = RemainingCopies;
  }
  PrintLimitActive = false;
  return result;
}

void TfrmPDF::PrintForLogin(const std::string& loginName) {
  LoginName = loginName;
  SendHostCommand(hcPrint, kPrintAllPages);
}

}  // namespace seal::workbench
