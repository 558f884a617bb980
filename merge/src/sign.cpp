// A PDF signature with a seal picture, for the command line: one kind 0 entry written and
// signed in place as one incremental update.
#include <stdexcept>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "keys.h"
#include "merge/stamp.h"
#include "platform/file.h"

namespace seal::merge {

SignReport Sign(const std::string& path, const SignOptions& o) {
  engine::TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = LoadKey(o.key);
  handler.SubFilterSetting = o.rsaSha1 ? 0 : 1;
  handler.Digest = o.sha256 ? engine::DigestAlgorithm::SHA256 : engine::DigestAlgorithm::SHA1;
  handler.CustomName = "Adobe.PPKLite";

  std::string image;
  imaging::PointSize size{};
  if (!o.imagePath.empty()) {
    auto f = platform::File::Open(o.imagePath, platform::OpenMode::ReadOnly);
    image.resize(size_t(f.Size()));
    image.resize(f.ReadAt(0, image.data(), image.size()));
    size = imaging::MeasurePoints(imaging::ReadBmp(image));
  }

  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  SignReport report;
  report.sizeBefore = file.Size();
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  if (o.page < 1 || o.page > doc.PageCount())
    throw std::out_of_range("page " + std::to_string(o.page) + " is outside the document (" +
                            std::to_string(doc.PageCount()) + " pages)");
  engine::TElPDFSignature& sig = doc.Signature(doc.AddSignature());
  sig.kind = engine::EntryKind::Signature;
  sig.handler = &handler;
  // Without a name given, the certificate says who signs.
  sig.signerName = o.signer.empty() ? SignerCommonName(handler.CertStorage()) : o.signer;
  sig.reason = o.reason;
  sig.location = o.location;
  sig.contactInfo = o.contactInfo;
  sig.fieldName = o.fieldName.empty() ? FreeFieldName(doc) : o.fieldName;
  sig.certificationLevel = o.certify ? 1 : 0;
  sig.mdpPermissions = 2;
  sig.operationKind = o.operationKind;
  sig.signingTime = platform::Now();
  sig.pageIndex = o.page - 1;
  sig.invisible = image.empty();
  sig.widget.autoSize = false;
  sig.widget.autoPosition = false;
  sig.widget.rotation = doc.Pages()[size_t(o.page - 1)].rotation;
  sig.widget.x = o.x;
  sig.widget.y = o.y;
  sig.widget.width = o.width > 0 ? o.width : size.width;
  sig.widget.height = o.height > 0 ? o.height : size.height;
  if (!image.empty()) {
    sig.widget.appearanceMode = 2;
    sig.widget.imageData = std::move(image);
  }
  // Closing frees the entries, sig with them.
  report.fieldName = sig.fieldName;
  doc.Close(true);
  report.sizeAfter = file.Size();
  report.subFilter = handler.SubFilterName();
  return report;
}

}  // namespace seal::merge
