// Document transfers of the command channel: copies, the image-only PDF, URLs, Base64 text.
#include "workbench/frm_pdf.h"

namespace seal::workbench {

int TfrmPDF::CopyDocument(const std::string& /*target*/) { return 1; }

int TfrmPDF::BuildImagePdf(const std::string& /*target*/) { return 1; }

int TfrmPDF::OpenFromUrl(const std::string& /*url*/) { return 1; }

int TfrmPDF::UploadDocument(const std::string& /*url*/) { return 1; }

int TfrmPDF::ReplyDocumentAsBase64() { return 1; }

void TfrmPDF::OpenFromBase64(const std::string& /*text*/) {}

}  // namespace seal::workbench
