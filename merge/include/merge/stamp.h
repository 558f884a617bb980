#pragma once
// Friendlier front doors for people and scripts: build a seal description from options (and
// sign the seal record's prefix when a key is given), or put a PDF signature with a picture.
#include <cstdint>
#include <string>
#include <vector>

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

struct StampOptions {
  std::string imagePath;  // Windows bitmap
  int page = 1;
  double x = 0, y = 0;
  int width = 0, height = 0;  // 0: the picture's own size in points
  int straddle = 0;           // pages per straddle seal; 0 = single seal
  int layout = 0;             // 0 all, 1 odd, 2 even pages
  std::vector<int> pages;     // same seal on these pages
  std::string sealId, sealName, user;
  std::string signdat, cert;  // taken as given when no key is set
  KeySource key;              // when set: Signdat = CMS detached (SHA-256) over the prefix
};

// The seal description XML (system code page) for these options.
std::string BuildStampDescription(const StampOptions& options, int64_t signSize,
                                  const std::string& signdat, const std::string& cert);
MergeReport Stamp(const std::string& path, const StampOptions& options);

struct SignOptions {
  KeySource key;
  std::string imagePath;  // empty: invisible signature
  int page = 1;
  int x = 0, y = 0, width = 0, height = 0;
  std::string signer, reason, location, contactInfo, fieldName;
  bool certify = false;
  bool rsaSha1 = false;  // adbe.x509.rsa_sha1 instead of adbe.pkcs7.detached
  bool sha256 = false;   // digest of the detached signature
  int operationKind = 1;
};

struct SignReport {
  std::string fieldName;
  int64_t sizeBefore = 0, sizeAfter = 0;
  std::string subFilter;
};
SignReport Sign(const std::string& path, const SignOptions& options);

}  // namespace seal::merge
