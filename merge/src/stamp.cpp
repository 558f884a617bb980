// Seal descriptions built from command-line options, with the record's prefix optionally signed.
#include "merge/stamp.h"

#include <cmath>
#include <cstdio>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/packet_codec.h"
#include "front_door.h"
#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "keys.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

// Line breaks from EncodeStream are removed so that Signdat and Cert are each one unbroken Base64
// text.
std::string Base64(const std::string& bytes) {
  std::string s = engine::EncodeStream(bytes);
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The classic locale keeps '.' as the decimal separator, which ParseDecimal needs. The default
// stream precision gives six significant digits, so 123.4567 is written as "123.457".
std::string FormatCoordinate(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

}  // namespace

std::string BuildStampDescription(const StampOptions& o, int64_t signSize,
                                  const std::string& signdat, const std::string& cert) {
  const SealPicture picture = LoadSealPicture(o.imagePath);
  double width = o.width, height = o.height;
  ResolveSize(width, height, picture.size);
  pugi::xml_document doc;
  auto seal = doc.append_child("Seals").append_child("Seal");
  // Empty option values are left out. Values arrive as ANSI while the document holds UTF-8, and
  // the saved text is converted back to ANSI at the end.
  auto text = [&](const char* name, const std::string& ansi) {
    if (!ansi.empty()) seal.append_attribute(name) = platform::AnsiToUtf8(ansi).c_str();
  };
  text("sealName", o.sealName);
  text("sealUser", o.user);
  int opType = 1;
  // A straddle count gives OpType 3 and wins over a page list; a page list alone gives 9, and
  // otherwise OpType is 1.
  if (o.straddle > 0) {
    opType = 3;
    seal.append_attribute("sealMultPage") = o.straddle;
    seal.append_attribute("sealMultPageOddEven") = o.layout;
  } else if (!o.pages.empty()) {
    opType = 9;
  }
  seal.append_attribute("x") = FormatCoordinate(o.x).c_str();
  seal.append_attribute("y") = FormatCoordinate(o.y).c_str();
  // w and h are rounded to whole numbers because the description reader accepts them only as
  // integers.
  seal.append_attribute("w") = static_cast<long long>(std::llround(width));
  seal.append_attribute("h") = static_cast<long long>(std::llround(height));
  seal.append_attribute("pn") = o.page;
  const platform::DateTime now = platform::Now();
  char when[32];
  // The date uses '-', the separator ParseTimeText looks for first.
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  seal.append_attribute("time") = when;
  seal.append_attribute("OpType") = opType;
  text("sealID", o.sealId);
  // signSize is the file size at opening, the prefix that Signdat covers when a key is given.
  seal.append_attribute("SignSize") = static_cast<long long>(signSize);
  if (opType == 9) {
    std::string list;
    // For example, the pages {2, 5, 7} give "2,5,7".
    for (int p : o.pages) {
      if (!list.empty()) list += ',';
      list += std::to_string(p);
    }
    seal.append_attribute("PageRange") = list.c_str();
  }
  seal.append_child("SealImage").text() = engine::HexUpper(picture.bmp).c_str();
  seal.append_child("Signdat").text() = signdat.c_str();
  seal.append_child("Cert").text() = cert.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return platform::Utf8ToAnsi(out.str());
}

MergeReport Stamp(const std::string& path, const StampOptions& options) {
  // A copy, because a missing sealId is filled in below.
  StampOptions o = options;
  int64_t size;
  std::string signdat = o.signdat, cert = o.cert;
  if (!o.force) CheckCertification(path, WriteKind::Seal);
  {
    // The file and the document live only inside this block, so they are destroyed before
    // MergeSeal works on path.
    auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
    size = file.Size();
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    // Seals of separate calls with one name would count as one seal.
    if (o.sealId.empty())
      o.sealId = FreeFieldName(doc);
    else if (NameTaken(doc, o.sealId))
      throw std::invalid_argument("the document already has a seal or field named " + o.sealId);
    // The position check is skipped for straddling seals and when allowOutside is set.
    if (!o.allowOutside && o.straddle == 0) {
      const SealPicture picture = LoadSealPicture(o.imagePath);
      double w = o.width, h = o.height;
      ResolveSize(w, h, picture.size);
      // Without a page list, only o.page is checked.
      std::vector<int> pages = o.pages.empty() ? std::vector<int>{o.page} : o.pages;
      const int base = o.page;
      for (int p : pages) {
        const engine::TElPDFPageInfo* toPage = p < 1 ? nullptr : doc.FindPage(p - 1);
        const engine::TElPDFPageInfo* fromPage = base < 1 ? nullptr : doc.FindPage(base - 1);
        if (!toPage || !fromPage)
          throw std::out_of_range("page " + std::to_string(!toPage ? p : base) +
                                  " is outside the document (" + std::to_string(doc.PageCount()) +
                                  " pages)");
        // A seal on a list of pages keeps its place relative to each page's size.
        const auto& from = *fromPage;
        const auto& to = *toPage;
        // For example, x = 100 on a base page 600 wide becomes 50 on a page 300 wide; a base page
        // of width 0 leaves x unchanged.
        const double x = from.width > 0 ? o.x * to.width / from.width : o.x;
        const double y = from.height > 0 ? o.y * to.height / from.height : o.y;
        // w and h are rounded here the same way they are written into the description.
        CheckOnPage(doc.FileLayer(), to, p, {x, y, x + std::llround(w), y + std::llround(h)});
      }
    }
    if (!o.key.Empty()) {
      // The record's signature covers the document as it is now, before this seal.
      engine::CertificateStore store = LoadKey(o.key);
      // size is the size read at opening, so the digest covers exactly the prefix that SignSize
      // names.
      const std::string digest =
          engine::HashFilePrefix(file, size, engine::DigestAlgorithm::SHA256);
      signdat = Base64(engine::SignDetachedCms(store, engine::DigestAlgorithm::SHA256, digest));
      // Cert holds the DER of the certificate at the store's signing index.
      cert = Base64(store.Der(size_t(store.SigningIndex())));
    }
  }
  // The description text is passed through EncodeStream before MergeSeal receives it.
  return MergeSeal(path, engine::EncodeStream(BuildStampDescription(o, size, signdat, cert)));
}

}  // namespace seal::merge
