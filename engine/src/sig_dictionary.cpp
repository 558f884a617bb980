// The signature dictionary of a new PDF signature, written with placeholders that the signing
// step fills inside the update before it goes to the file.
#include <memory>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "sig_internal.h"

namespace seal::engine {

namespace {

// Rejects a missing handler, one that is not a public-key handler, and one whose CanSign is false.
TElPDFPublicKeySecurityHandler& SigningHandler(TElPDFSignature& entry) {
  if (!entry.handler) throw EElPDFError("Security handler is not assigned");
  auto* pk = dynamic_cast<TElPDFPublicKeySecurityHandler*>(entry.handler);
  if (!pk || !entry.handler->CanSign())
    throw EElPDFError("Security handler not intended for signing");
  return *pk;
}

// A number followed by exactly the given whitespace, so the array keeps a fixed width.
void AddPadded(TPDFArray& array, int64_t v, const std::string& trail) {
  array.Add(std::make_unique<TPDFReal>(double(v)))->SetTrail(trail);
}

// One certification reference with room for an MD5 digest and its location.
std::unique_ptr<TPDFDictionary> SigRef(const char* method, TPDFIndirect* catalog,
                                       std::unique_ptr<TPDFDictionary> params,
                                       sig::PendingSignature& pending) {
  // The placeholders stay owned by the dictionary; slots keeps raw pointers to them so that the
  // signing step can find where each one was written.
  auto ref = std::make_unique<TPDFDictionary>();
  ref->SetName("Type", "SigRef");
  ref->SetName("TransformMethod", method);
  ref->SetName("DigestMethod", "MD5");
  sig::PendingSignature::Reference slots;
  slots.digestValue = static_cast<TPDFString*>(
      ref->Set("DigestValue", std::make_unique<TPDFString>(std::string(32, ' '), true)));
  auto loc = std::make_unique<TPDFArray>();
  AddPadded(*loc, 0, " ");
  AddPadded(*loc, 0, "");
  // Two zeros and then 20 spaces leave room for the digest's offset and length, up to
  // kByteRangeDigits digits each.
  loc->SetTrail(std::string(2 * sig::kByteRangeDigits, ' '));
  slots.digestLocation = static_cast<TPDFArray*>(ref->Set("DigestLocation", std::move(loc)));
  ref->SetRef("Data", catalog);
  ref->Set("TransformParams", std::move(params));
  pending.references.push_back(slots);
  return ref;
}

}  // namespace

// Only validates the handler and discards the result, so a handler that cannot sign fails when it
// is bound rather than when the document is saved.
void TElPDFDocument::BindSecurityHandler(TElPDFSignature& entry) { SigningHandler(entry); }

TPDFIndirect* TElPDFDocument::CreateSignatureDictionary(TElPDFSignature& entry) {
  TElPDFPublicKeySecurityHandler& handler = SigningHandler(entry);
  // Sizing first: a handler without a signing key fails before anything is built.
  const size_t size = handler.EstimateSignatureSize();
  const std::string subFilter = handler.SubFilterName();

  // pending is filled as placeholders are created and moved into m_pendingSignature only at the
  // end, so a throw on the way leaves any earlier pending signature in place.
  auto pending = std::make_unique<sig::PendingSignature>();
  pending->handler = &handler;
  TPDFIndirect* sigObj = m_file.NewDictionary();
  pending->dictionary = sigObj;
  TPDFDictionary& d = *sigObj->Dict();
  d.SetName("Type", "Sig");
  d.SetName("Filter", handler.Name());
  d.SetName("SubFilter", subFilter);
  pending->contents = static_cast<TPDFString*>(
      d.Set("Contents", std::make_unique<TPDFString>(std::string(size, '\0'), true)));
  auto range = std::make_unique<TPDFArray>();
  // Four zeros, each followed by kByteRangeDigits spaces, so the real offsets fit without moving
  // any byte after the array.
  for (int i = 0; i < 4; ++i) AddPadded(*range, 0, std::string(sig::kByteRangeDigits, ' '));
  range->SetTrail("\r\n");
  pending->byteRange = static_cast<TPDFArray*>(d.Set("ByteRange", std::move(range)));

  // Level 1 adds a DocMDP reference and a FieldMDP reference, both pointing at the catalog.
  if (entry.certificationLevel == 1) {
    TPDFIndirect* catalog = sig::CatalogObject(m_file);
    if (!catalog) throw EElPDFError("Invalid ROOT entry");
    auto docMdp = std::make_unique<TPDFDictionary>();
    docMdp->SetName("Type", "TransformParams");
    const uint8_t bits = entry.mdpPermissions;
    // Bit 4 set gives P 3; otherwise bit 2 gives 2; otherwise 1. Example: mdpPermissions 6 gives P
    // 3, and 1 gives P 1.
    docMdp->SetInt("P", (bits & 4) ? 3 : (bits & 2) ? 2 : 1);
    docMdp->SetName("V", "1.2");
    auto fieldMdp = std::make_unique<TPDFDictionary>();
    auto fields = std::make_unique<TPDFArray>();
    fields->AddString(EncodeTextString(entry.fieldName));
    fieldMdp->Set("Fields", std::move(fields));
    fieldMdp->SetName("Action", "Include");
    fieldMdp->SetName("V", "1.2");
    auto refs = std::make_unique<TPDFArray>();
    refs->Add(SigRef("DocMDP", catalog, std::move(docMdp), *pending));
    refs->Add(SigRef("FieldMDP", catalog, std::move(fieldMdp), *pending));
    d.Set("Reference", std::move(refs));
  }

  // Only this sub-filter carries certificates in Cert, because its value is a bare octet string;
  // the signer comes first, as CertificatesDer orders them.
  if (subFilter == "adbe.x509.rsa_sha1") {
    std::vector<std::string> certs = handler.CertificatesDer();
    if (certs.size() == 1) {
      d.SetString("Cert", certs.front(), true);
    } else {
      auto array = std::make_unique<TPDFArray>();
      for (const std::string& c : certs) array->AddString(c, true);
      d.Set("Cert", std::move(array));
    }
  }

  d.SetText("Name", entry.signerName.empty() ? "Not specified" : entry.signerName,
            entry.hexStrings);
  // With the zone, so that readers in other zones show the right instant.
  d.SetString("M",
              FormatDateWithZone(entry.signingTime, platform::UtcOffsetMinutes(entry.signingTime)));
  if (!entry.location.empty()) d.SetText("Location", entry.location, entry.hexStrings);
  if (!entry.reason.empty()) d.SetText("Reason", entry.reason, entry.hexStrings);
  if (!entry.contactInfo.empty()) d.SetText("ContactInfo", entry.contactInfo, entry.hexStrings);
  d.SetInt("R", 65541);
  d.SetInt("VQTFLAG", entry.operationKind);
  d.SetText("VQTSealName", entry.sealName);
  d.SetText("VQTSealTypeCode", entry.sealTypeCode);

  // The entry keeps the filter and sub-filter that were actually used, which AttachSecurityHandler
  // later looks up.
  entry.filter = handler.Name();
  entry.subFilter = subFilter;
  m_pendingSignature = std::move(pending);
  return sigObj;
}

}  // namespace seal::engine
