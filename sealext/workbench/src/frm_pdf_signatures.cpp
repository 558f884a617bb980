// Verification, removal and the seal list of the working file, through the engine.
#include "workbench/frm_pdf.h"

namespace seal::workbench {

bool TfrmPDF::VerifySignature(const std::string& /*fieldName*/, bool /*viewCert*/) { return false; }

void TfrmPDF::DeleteSign(const std::string& /*fieldName*/) {}

void TfrmPDF::ShowSealList(int32_t pageNo) {
  if (ReadOnly || pageNo != -1) return;
}

int TfrmPDF::SignatureCount() const { return 0; }

}  // namespace seal::workbench
