#include "workbench/frm_pdf.h"

namespace seal::workbench {

std::optional<int32_t> TfrmPDF::UserLogin() {
  constexpr int kServerMode = 1;
  if (Config.SoftVer != kServerMode) return 0;
  if (ReadOnly) return std::nullopt;
  if (!LoginName.empty()) return 0;
  // The login dialog comes with the server link; without it no login succeeds.
  return -1;
}

bool TfrmPDF::ChooseServerSeal(int32_t /*sealType*/) { return false; }

void TfrmPDF::RunServerFinish() { Busy = false; }

void TfrmPDF::ServerCommand(int32_t /*id*/, const std::string& /*parameter*/,
                            LRESULT& /*result*/) {}

void TfrmPDF::StartLogTimer(int /*operationKind*/, bool /*added*/) {}

void TfrmPDF::FetchFormInformation() {}

}  // namespace seal::workbench
