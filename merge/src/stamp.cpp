// Seal descriptions built from command-line options, with the record's prefix optionally signed.
#include "merge/stamp.h"

#include <cstdio>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/packet_codec.h"
#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "keys.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

std::string Base64(const std::string& bytes) {
  std::string s = engine::EncodeStream(bytes);
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string FormatCoordinate(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

}  // namespace

std::string BuildStampDescription(const StampOptions& o, int64_t signSize,
                                  const std::string& signdat, const std::string& cert) {
  const std::string image = platform::ReadWholeFile(o.imagePath);
  const imaging::PointSize size = imaging::MeasurePoints(imaging::ReadBmp(image));
  pugi::xml_document doc;
  auto seal = doc.append_child("Seals").append_child("Seal");
  auto text = [&](const char* name, const std::string& ansi) {
    if (!ansi.empty()) seal.append_attribute(name) = platform::AnsiToUtf8(ansi).c_str();
  };
  text("sealName", o.sealName);
  text("sealUser", o.user);
  int opType = 1;
  if (o.straddle > 0) {
    opType = 3;
    seal.append_attribute("sealMultPage") = o.straddle;
    seal.append_attribute("sealMultPageOddEven") = o.layout;
  } else if (!o.pages.empty()) {
    opType = 9;
  }
  seal.append_attribute("x") = FormatCoordinate(o.x).c_str();
  seal.append_attribute("y") = FormatCoordinate(o.y).c_str();
  seal.append_attribute("w") = o.width > 0 ? o.width : size.width;
  seal.append_attribute("h") = o.height > 0 ? o.height : size.height;
  seal.append_attribute("pn") = o.page;
  const platform::DateTime now = platform::Now();
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  seal.append_attribute("time") = when;
  seal.append_attribute("OpType") = opType;
  text("sealID", o.sealId);
  seal.append_attribute("SignSize") = static_cast<long long>(signSize);
  if (opType == 9) {
    std::string list;
    for (int p : o.pages) {
      if (!list.empty()) list += ',';
      list += std::to_string(p);
    }
    seal.append_attribute("PageRange") = list.c_str();
  }
  seal.append_child("SealImage").text() = engine::HexUpper(image).c_str();
  seal.append_child("Signdat").text() = signdat.c_str();
  seal.append_child("Cert").text() = cert.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return platform::Utf8ToAnsi(out.str());
}

MergeReport Stamp(const std::string& path, const StampOptions& options) {
  StampOptions o = options;
  int64_t size;
  std::string signdat = o.signdat, cert = o.cert;
  {
    auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
    size = file.Size();
    if (o.sealId.empty()) {
      // Seals of separate calls with one name would count as one seal.
      engine::TElPDFDocument doc;
      doc.Open(file, engine::OpenMode::Quick);  // the field scan is all a free name needs
      o.sealId = FreeFieldName(doc);
    }
    if (!o.key.Empty()) {
      // The record's signature covers the document as it is now, before this seal.
      engine::CertificateStore store = LoadKey(o.key);
      const std::string digest =
          engine::HashFilePrefix(file, size, engine::DigestAlgorithm::SHA256);
      signdat = Base64(engine::SignDetachedCms(store, engine::DigestAlgorithm::SHA256, digest));
      cert = Base64(store.Der(size_t(store.SigningIndex())));
    }
  }
  return MergeSeal(path, engine::EncodeStream(BuildStampDescription(o, size, signdat, cert)));
}

}  // namespace seal::merge
