#pragma once
// Friendlier front doors for people and scripts: build a seal description from options (and
// sign the seal record's prefix when a key is given), or put a PDF signature with a picture.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/crypto.h"
#include "merge/merge.h"

namespace seal::merge {

// A signing key: a PKCS#12 file with its password, or a PEM/DER key and certificate.
struct KeySource {
  std::string p12Path;
  std::string keyPath;
  std::string certPath;
  std::string password;  // never logged
  bool Empty() const { return p12Path.empty() && keyPath.empty(); }
};

// Positions and sizes are in points in the page's user space (origin at the lower-left corner of
// the MediaBox on most pages). A width or height of 0 follows from the other through the
// picture's aspect ratio; both 0: the picture's own size. Negative sizes are refused, and so is
// a box outside the page's CropBox unless allowOutside is set.
struct StampOptions {
  std::string imagePath;  // BMP, PNG or JPEG
  int page = 1;
  double x = 0, y = 0;
  double width = 0, height = 0;  // whole points in the seal description
  int straddle = 0;              // pages per straddle seal; 0 = single seal
  int layout = 0;                // 0 all, 1 odd, 2 even pages
  std::vector<int> pages;        // same seal on these pages
  std::string sealId, sealName, user;
  std::string signdat, cert;  // taken as given when no key is set
  KeySource key;              // when set: Signdat = CMS detached (SHA-256) over the prefix
  bool allowOutside = false;
  bool force = false;  // write even where a certification forbids it
};

// The seal description XML (system code page) for these options.
std::string BuildStampDescription(const StampOptions& options, int64_t signSize,
                                  const std::string& signdat, const std::string& cert);
MergeReport Stamp(const std::string& path, const StampOptions& options);

struct SignOptions {
  KeySource key;
  std::string imagePath;  // BMP, PNG or JPEG; empty: invisible signature
  int page = 1;
  double x = 0, y = 0, width = 0, height = 0;  // as for stamps; whole points in the widget
  // A field name that is an empty signature field of the document signs that field, keeping
  // its place; the name of a signed field or seal is refused.
  std::string signer, reason, location, contactInfo, fieldName;
  bool certify = false;
  bool rsaSha1 = false;  // adbe.x509.rsa_sha1 instead of adbe.pkcs7.detached
  bool pades = false;    // ETSI.CAdES.detached with signing-certificate-v2 (PAdES B-B)
  engine::DigestAlgorithm digest = engine::DigestAlgorithm::SHA1;  // of the CMS forms
  int operationKind = 1;
  bool allowOutside = false;
  bool force = false;
  // Told the bytes of the file digested so far and the total.
  std::function<void(int64_t done, int64_t total)> progress;
};

struct SignReport {
  std::string fieldName;
  int64_t sizeBefore = 0, sizeAfter = 0;
  std::string subFilter;
};
SignReport Sign(const std::string& path, const SignOptions& options);

// A certification (DocMDP) signature of the document: its field and permission level (1 no
// changes, 2 form filling and signing, 3 also annotations); level 0 when there is none.
struct Certification {
  std::string fieldName;
  int level = 0;
};
Certification FindCertification(const std::string& path);

// What a write adds, for judging it against a certification.
enum class WriteKind { Signature, Seal, Other };
// Throws when the document's certification forbids this kind of change, naming the
// certification and its level.
void CheckCertification(const std::string& path, WriteKind kind);

}  // namespace seal::merge
