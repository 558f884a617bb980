// Placeholders for the PDF signature (kind 0) work: the writer calls these at fixed points.
// They write a bare signature dictionary and sign nothing until the signing code takes over.
#include "engine/document.h"
#include "engine/errors.h"

namespace seal::engine {

void TElPDFDocument::BindSecurityHandler(TElPDFSignature& entry) {
  if (!entry.handler) throw EElPDFError("Security handler is not assigned");
}

TPDFIndirect* TElPDFDocument::CreateSignatureDictionary(TElPDFSignature& entry) {
  TPDFIndirect* sig = m_file.NewDictionary();
  TPDFDictionary& d = *sig->Dict();
  d.SetName("Type", "Sig");
  d.SetText("Name", entry.signerName.empty() ? "Not specified" : entry.signerName,
            entry.hexStrings);
  d.SetDate("M", entry.signingTime);
  d.SetInt("VQTFLAG", entry.operationKind);
  return sig;
}

void TElPDFDocument::InsertActualSignatureInformation(TElPDFSignature&) {}

void TElPDFDocument::AttachSecurityHandler(TElPDFSignature&) {}

}  // namespace seal::engine
