/*
 * Supplies the checks shared by the stamp and sign command lines. It loads a seal picture as BMP
 * bytes with its size in points, fills in a missing seal width or height from the picture, and
 * finds a page's effective CropBox by walking the page tree so a box can be refused when it leaves
 * the page. It also tests whether a field name is already used, and compares the DocMDP
 * certification level with the kind of write that is about to happen. CheckOnPage relies on
 * CropBoxOf. CheckCertification relies on FindCertification, which opens the file read-only by
 * itself.
 */
#include "front_door.h"

#include <cstdio>
#include <stdexcept>

#include "engine/pdf_objects.h"
#include "imaging/picture.h"
#include "merge/stamp.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

// Prints with %g so messages show short numbers: 595.0 becomes "595" and 0.5 stays "0.5".
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string BoxText(const Box& b) {
  return "[" + Number(b.x1) + " " + Number(b.y1) + " " + Number(b.x2) + " " + Number(b.y2) + "]";
}

// Accepts only an array of exactly four entries that As<TPDFReal> accepts after resolving. On any
// failure it returns false and leaves box unchanged, so the caller's default stands.
bool ReadBox(engine::TPDFObject* value, Box& box) {
  auto* a = value ? value->As<engine::TPDFArray>() : nullptr;
  if (!a || a->Count() != 4) return false;
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    auto* n = a->ResolvedAt(i) ? a->ResolvedAt(i)->As<engine::TPDFReal>() : nullptr;
    if (!n) return false;
    v[i] = n->Value();
  }
  // Corners are normalised whatever their order, so [612 792 0 0] becomes {0, 0, 612, 792}.
  box = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  return true;
}

}  // namespace

// Only ImageError is rewritten, with the path put in front. Errors from reading the file itself
// pass through unchanged.
SealPicture LoadSealPicture(const std::string& path) {
  SealPicture p;
  try {
    p.bmp = imaging::PictureAsBmp(platform::ReadWholeFile(path));
    p.size = imaging::MeasurePoints(p.bmp);
  } catch (const imaging::ImageError& e) {
    std::string why = e.what();
    if (why == imaging::kUnsupportedImage) why = "not a Windows bitmap this program reads";
    throw std::runtime_error("seal picture " + path + ": " + why);
  }
  return p;
}

// Zero means "not given". For example, width 100 on a 200x100 pixel picture with equal dpi gives
// height 100*100/200 = 50. The dpiX/dpiY factor accounts for pixels that are not square.
void ResolveSize(double& width, double& height, const imaging::PointSize& picture) {
  if (width < 0 || height < 0) throw std::invalid_argument("sizes must not be negative");
  if (width == 0 && height == 0) {
    width = picture.width;
    height = picture.height;
  } else if (height == 0) {
    height = width * picture.pixelHeight / picture.pixelWidth * picture.dpiX / picture.dpiY;
  } else if (width == 0) {
    width = height * picture.pixelWidth / picture.pixelHeight * picture.dpiY / picture.dpiX;
  }
}

// Starts from the page-info size as the MediaBox. The nearest dictionary defining a key wins, as
// with inherited page attributes. With no CropBox found the MediaBox is returned. Otherwise the
// CropBox is clipped: crop [-10 -10 700 800] inside media [0 0 612 792] gives [0 0 612 792].
Box CropBoxOf(engine::TPDFFile& file, const engine::TElPDFPageInfo& page) {
  Box media{0, 0, double(page.width), double(page.height)}, crop;
  bool haveMedia = false, haveCrop = false;
  engine::TPDFIndirect* pageObj = file.Resolve(page.page);
  engine::TPDFDictionary* node = pageObj ? pageObj->Dict() : nullptr;
  // The 64-level cap ends the walk even if Parent links form a loop. The walk also stops as soon
  // as both boxes are known.
  for (int depth = 0; node && depth < 64 && !(haveMedia && haveCrop); ++depth) {
    if (!haveMedia) haveMedia = ReadBox(node->Lookup("MediaBox"), media);
    if (!haveCrop) haveCrop = ReadBox(node->Lookup("CropBox"), crop);
    node = node->LookupAs<engine::TPDFDictionary>("Parent");
  }
  if (!haveCrop) return media;
  // A CropBox reaching beyond the MediaBox is cut to it, as viewers do.
  return {std::max(crop.x1, media.x1), std::max(crop.y1, media.y1), std::min(crop.x2, media.x2),
          std::min(crop.y2, media.y2)};
}

void CheckOnPage(engine::TPDFFile& file, const engine::TElPDFPageInfo& page, int pageNumber,
                 const Box& box) {
  const Box crop = CropBoxOf(file, page);
  // Edges count as inside, so a box exactly equal to the CropBox passes.
  if (box.x1 >= crop.x1 && box.y1 >= crop.y1 && box.x2 <= crop.x2 && box.y2 <= crop.y2) return;
  throw std::out_of_range("the box " + BoxText(box) + " lies outside page " +
                          std::to_string(pageNumber) + "'s CropBox " + BoxText(crop) +
                          " (use --allow-outside to place it anyway)");
}

// Compares exact strings against signature field names, seal record field names and empty
// signature fields alike.
bool NameTaken(const engine::TElPDFDocument& doc, const std::string& name) {
  for (const auto& n : doc.SignatureFieldNames())
    if (n == name) return true;
  for (const auto& r : doc.SealRecords())
    if (r.fieldName == name) return true;
  for (const auto& f : doc.EmptySignatureFields())
    if (f.fieldName == name) return true;
  return false;
}

}  // namespace seal::merge

namespace seal::merge {
namespace {

// Uses the first Reference entry whose TransformMethod is DocMDP. A P outside 1..3, such as 0 or
// 4, is read as 2, and so is the case where no DocMDP entry is found.
int CertificationLevel(engine::TPDFDictionary& sigDict) {
  auto* refs = sigDict.LookupAs<engine::TPDFArray>("Reference");
  for (size_t i = 0; refs && i < refs->Count(); ++i) {
    auto* ref = refs->ResolvedAt(i) ? refs->ResolvedAt(i)->As<engine::TPDFDictionary>() : nullptr;
    if (!ref || ref->GetName("TransformMethod") != "DocMDP") continue;
    auto* params = ref->LookupAs<engine::TPDFDictionary>("TransformParams");
    const int p = params ? params->GetInt("P", 2) : 2;
    return p >= 1 && p <= 3 ? p : 2;
  }
  return 2;  // a DocMDP entry without its parameters means the default level
}

// Any level other than 1 or 2 gets the level-3 text.
const char* LevelText(int level) {
  switch (level) {
    case 1:
      return "no changes allowed";
    case 2:
      return "form filling and signing allowed";
    default:
      return "form filling, signing and annotations allowed";
  }
}

}  // namespace

// Returns the Certification unchanged when the catalog has no Perms/DocMDP. The certifying field
// name is found only when DocMDP is held as an indirect reference whose id matches a loaded
// signature's dictionary. Otherwise the name stays empty.
Certification FindCertification(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Quick);
  Certification c;
  engine::TPDFDictionary* root = doc.FileLayer().Root();
  auto* perms = root ? root->LookupAs<engine::TPDFDictionary>("Perms") : nullptr;
  auto* docMdp = perms ? perms->LookupAs<engine::TPDFDictionary>("DocMDP") : nullptr;
  if (!docMdp) return c;
  c.level = CertificationLevel(*docMdp);
  engine::TPDFObject* held = perms->Find("DocMDP");
  const auto* ref = held ? held->As<engine::TPDFRef>() : nullptr;
  for (const auto* sig : doc.LoadedSignatures())
    if (ref && sig->dictionary == ref->Id()) c.fieldName = sig->fieldName;
  doc.Close(false);
  return c;
}

// Level 0 means not certified. Level 2 admits signatures, and level 3 admits signatures and seals.
// Any other write kind is refused at every level. For example, a seal on a level-2 document
// throws.
void CheckCertification(const std::string& path, WriteKind kind) {
  const Certification c = FindCertification(path);
  if (c.level == 0) return;
  if (kind == WriteKind::Signature && c.level >= 2) return;
  if (kind == WriteKind::Seal && c.level >= 3) return;
  const char* what = kind == WriteKind::Signature ? "a signature"
                     : kind == WriteKind::Seal    ? "a seal"
                                                  : "this update";
  throw std::runtime_error("the document is certified by " +
                           (c.fieldName.empty() ? "a signature" : c.fieldName) + " at level " +
                           std::to_string(c.level) + " (" + LevelText(c.level) + "); adding " +
                           what + " would break the certification (--force writes anyway)");
}

}  // namespace seal::merge
