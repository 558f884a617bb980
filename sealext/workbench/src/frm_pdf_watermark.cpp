#include "workbench/frm_pdf.h"

namespace seal::workbench {

void TfrmPDF::AddWatermark() {
  // The watermark writer comes with watermarks and barcodes.
}

int32_t TfrmPDF::PrepareWatermark() { return -1; }

int32_t TfrmPDF::PrepareBarcode() { return -1; }

bool TfrmPDF::SignWatermark() { return false; }

bool TfrmPDF::SignBarcode() { return false; }

void TfrmPDF::BarcodeCommand(int32_t /*id*/, const std::string& /*parameter*/,
                             LRESULT& /*result*/) {}

}  // namespace seal::workbench
