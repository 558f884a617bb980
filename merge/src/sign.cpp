// A PDF signature with a seal picture, for the command line: one kind 0 entry written and
// signed in place as one incremental update.
#include <cmath>
#include <stdexcept>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "front_door.h"
#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "keys.h"
#include "merge/stamp.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

int Whole(double v) { return int(std::lround(v)); }

}  // namespace

SignReport Sign(const std::string& path, const SignOptions& o) {
  using Handler = engine::TElPDFPublicKeySecurityHandler;
  // Conflicting options are refused before the certification check runs or the file is opened.
  if (o.rsaSha1 && o.pades)
    throw std::invalid_argument("adbe.x509.rsa_sha1 and PAdES are different signature forms");
  if (o.rsaSha1 && o.digest != engine::DigestAlgorithm::SHA1)
    throw std::invalid_argument("adbe.x509.rsa_sha1 signatures use SHA-1 only");
  // force skips the certification check.
  if (!o.force) CheckCertification(path, WriteKind::Signature);
  engine::TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = LoadKey(o.key);
  // Both flags being set was already refused above; neither of them gives kPkcs7Detached.
  handler.SubFilterSetting = o.rsaSha1 ? Handler::kRsaSha1
                             : o.pades ? Handler::kCadesDetached
                                       : Handler::kPkcs7Detached;
  handler.Digest = o.digest;
  handler.CustomName = "Adobe.PPKLite";

  SealPicture picture;
  if (!o.imagePath.empty()) picture = LoadSealPicture(o.imagePath);
  double width = o.width, height = o.height;
  // Without a picture, width and height stay as given, and the signature is made invisible further
  // down.
  if (!picture.bmp.empty()) ResolveSize(width, height, picture.size);

  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  SignReport report;
  report.sizeBefore = file.Size();
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  // o.page counts from 1, so 0 or a negative page is reported the same way as a page past the end.
  const engine::TElPDFPageInfo* pageInfo = o.page < 1 ? nullptr : doc.FindPage(o.page - 1);
  if (!pageInfo)
    throw std::out_of_range("page " + std::to_string(o.page) + " is outside the document (" +
                            std::to_string(doc.PageCount()) + " pages)");

  // An existing empty field of that name is signed where it is.
  const engine::TElPDFSignatureInfo* emptyField = nullptr;
  // A field matches only when a name was given and the entry has a field; when several match, the
  // last one wins.
  for (const auto& f : doc.EmptySignatureFields())
    if (!o.fieldName.empty() && f.fieldName == o.fieldName && f.field) emptyField = &f;
  if (!emptyField && !o.fieldName.empty() && NameTaken(doc, o.fieldName))
    throw std::invalid_argument("the document already has a signature or seal named " +
                                o.fieldName);
  // A reused field keeps its own rectangle, so a picture given along with it is refused.
  if (emptyField && !picture.bmp.empty())
    throw std::invalid_argument("field " + o.fieldName +
                                " already has its place on the page; sign it without a picture");

  const auto& page = *pageInfo;
  const int rotation = page.rotation;
  // True for rotations of 90 and 270 in either sign: -90 gives (-90 + 360) % 180 = 90.
  const bool swap = ((rotation % 360) + 360) % 180 == 90;
  if (!picture.bmp.empty() && !o.allowOutside) {
    // The on-page check uses the same rounded values as the widget, with width and height
    // exchanged on a page turned by a quarter.
    const double w = Whole(swap ? height : width), h = Whole(swap ? width : height);
    CheckOnPage(doc.FileLayer(), page, o.page,
                {double(Whole(o.x)), double(Whole(o.y)), Whole(o.x) + w, Whole(o.y) + h});
  }

  engine::TElPDFSignature& sig = doc.Signature(doc.AddSignature());
  sig.kind = engine::EntryKind::Signature;
  sig.handler = &handler;
  // Without a name given, the certificate says who signs.
  sig.signerName = o.signer.empty() ? SignerCommonName(handler.CertStorage()) : o.signer;
  sig.reason = o.reason;
  sig.location = o.location;
  sig.contactInfo = o.contactInfo;
  // Without a given name, a free name is taken from the document.
  sig.fieldName = o.fieldName.empty() ? FreeFieldName(doc) : o.fieldName;
  sig.certificationLevel = o.certify ? 1 : 0;
  sig.mdpPermissions = 2;
  sig.operationKind = o.operationKind;
  sig.signingTime = platform::Now();
  sig.pageIndex = o.page - 1;
  sig.invisible = picture.bmp.empty();
  sig.widget.autoSize = false;
  sig.widget.autoPosition = false;
  sig.widget.rotation = rotation;
  sig.widget.x = Whole(o.x);
  sig.widget.y = Whole(o.y);
  sig.widget.width = Whole(width);
  sig.widget.height = Whole(height);
  if (emptyField) {
    sig.reuseField = emptyField->field;
    // The field keeps its rectangle and page.
    sig.widget.autoPosition = true;
    // The page is found by comparing the field's page with each document page; when none matches,
    // pageIndex stays o.page - 1.
    for (size_t i = 0; i < doc.Pages().size(); ++i)
      if (emptyField->page && emptyField->page == doc.Pages()[i].page) sig.pageIndex = int(i);
  }
  if (!picture.bmp.empty()) {
    sig.widget.appearanceMode = 2;
    sig.widget.imageData = std::move(picture.bmp);
  }
  // Closing frees the entries, sig with them.
  report.fieldName = sig.fieldName;
  doc.onDigestProgress = o.progress;
  doc.Close(true);
  // Measured after Close, so its difference from sizeBefore is what Close wrote to the file.
  report.sizeAfter = file.Size();
  report.subFilter = handler.SubFilterName();
  return report;
}

}  // namespace seal::merge
