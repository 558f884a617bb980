#pragma once
// Who a certificate names and whether a chain leads to an anchor the caller trusts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace seal::platform {
class File;
}

namespace seal::engine {

struct CertificateInfo {
  std::string commonName;                  // UTF-8; empty when the subject has none
  std::string subject, issuer;             // one-line distinguished names, UTF-8
  std::string serial;                      // upper-case hexadecimal
  platform::DateTime notBefore, notAfter;  // UTC
  int now = 0;  // where the present lies: 0 inside the validity period, -1 before, 1 after
};

struct Certificate;

// The one way to read who a certificate names and when it is valid.
CertificateInfo DescribeCertificate(const Certificate& certificate);
// Throws ECryptoError when der is not a certificate.
CertificateInfo DescribeCertificate(std::string_view der);

// 0 inside the validity period, -1 before it, 1 after it; with 14 hours' slack for the time
// zone a signing time may have lost.
int CompareValidity(const CertificateInfo& info, const platform::DateTime& at);

// The certificate that signed a CMS value (first signer), as DER; empty when none is found.
std::string CmsSignerCertificate(std::string_view cmsDer);
// Every certificate a CMS value carries, as DER (the chain offered by the signer).
std::vector<std::string> CmsCertificates(std::string_view cmsDer);

// Whether the message digest a CMS value's first signer carries equals the digest of the byte
// ranges (the data is intact, whoever signed it). False when the value carries none.
bool CmsDigestMatches(std::string_view cmsDer, const platform::File& file,
                      const std::vector<std::pair<int64_t, int64_t>>& ranges);

struct TrustAnchors {
  std::vector<std::string> files;  // PEM files of certificates
  std::vector<std::string> dirs;   // hashed certificate folders
  bool system = false;             // the system's default store
  bool Empty() const { return files.empty() && dirs.empty() && !system; }
};

enum class TrustStatus { NotChecked, Trusted, Untrusted };
const char* TrustStatusName(TrustStatus status);

struct TrustResult {
  TrustStatus status = TrustStatus::NotChecked;
  std::string reason;  // why the chain is untrusted
};

// Builds a chain from the certificate through the intermediates to one of the anchors, checked
// at the current time. No anchors: NotChecked. Anchors that cannot be read throw ECryptoError.
TrustResult CheckTrust(std::string_view certificateDer,
                       const std::vector<std::string>& intermediatesDer,
                       const TrustAnchors& anchors);

}  // namespace seal::engine
