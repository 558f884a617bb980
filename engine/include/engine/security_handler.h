#pragma once
// Security handlers: what a signature dictionary's Filter names. The public-key handler signs
// and validates PDF signatures with a certificate store.
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto.h"

namespace seal::platform {
class File;
}

namespace seal::engine {

class TElPDFSecurityHandler {
 public:
  virtual ~TElPDFSecurityHandler() = default;
  // The Filter name the handler registers and writes.
  virtual std::string Name() const = 0;
  virtual bool CanSign() const { return false; }
  virtual bool AcceptsSubFilter(std::string_view subFilter) const = 0;
};

// A time-stamp authority client (RFC 3161).
class TElPDFTSPClient {
 public:
  virtual ~TElPDFTSPClient() = default;
  // The DER TimeStampToken over the digest of the signature value; throws on failure.
  virtual std::string Timestamp(DigestAlgorithm algorithm, std::string_view signatureValue) = 0;
  // Room a token needs inside a signature placeholder.
  virtual size_t EstimatedTokenSize() const { return 8192; }
};

// What checking one signature value found.
struct SignatureValueCheck {
  bool valid = false;
  VerifyFailure failure = VerifyFailure::None;
  std::string detail;          // what failed, for people
  bool digestMatches = false;  // the digest of the byte ranges is the one the value carries
  bool timestamp = false;      // a document time-stamp (ETSI.RFC3161)
  platform::DateTime time;     // the time-stamp's own time (genTime, UTC)
};

class TElPDFPublicKeySecurityHandler : public TElPDFSecurityHandler {
 public:
  static constexpr const char* kDefaultName = "Adobe.PPKLite";
  static constexpr int kRsaSha1 = 0;        // adbe.x509.rsa_sha1
  static constexpr int kPkcs7Detached = 1;  // adbe.pkcs7.detached
  static constexpr int kCadesDetached = 2;  // ETSI.CAdES.detached (with signing-certificate-v2)

  std::string Name() const override { return CustomName.empty() ? kDefaultName : CustomName; }
  bool CanSign() const override { return true; }
  bool AcceptsSubFilter(std::string_view subFilter) const override;

  CertificateStore& CertStorage() { return m_store; }
  const CertificateStore& CertStorage() const { return m_store; }

  // The SubFilter to write; "Unsupported algorithm: %d" for an unknown setting.
  std::string SubFilterName() const;
  // DER certificates for the Cert entry of adbe.x509.rsa_sha1, the signer's first.
  std::vector<std::string> CertificatesDer() const;

  // Bytes the signature value may need; the Contents placeholder gets this many.
  size_t EstimateSignatureSize() const;
  // The digest the signature value signs: SHA-1 for adbe.x509.rsa_sha1, else Digest.
  DigestAlgorithm SigningDigest() const;
  // The signature value (DER) over the byte ranges of the file.
  std::string Sign(const platform::File& file, const ByteRanges& ranges) const;
  // The same over a digest already computed with DigestAlgorithm (SHA-1 for adbe.x509.rsa_sha1).
  std::string SignDigest(std::string_view digest) const;

  // Checks a signature value of the given sub-filter over the byte ranges. certs are the DER
  // strings of the dictionary's Cert entry. Only adbe.x509.rsa_sha1, adbe.pkcs7.detached and
  // ETSI.CAdES.detached can be valid; an unparsable PKCS#7 value fails with "Invalid PKCS#7 data".
  // hashed, when given, holds the digest state of the ranges already (see HashFileRangesOnce).
  bool Verify(std::string_view subFilter, const platform::File& file, const ByteRanges& ranges,
              std::string_view contents, const std::vector<std::string>& certs,
              const Hasher* hashed = nullptr) {
    return Check(subFilter, file, ranges, contents, certs, hashed).valid;
  }
  // The same, saying what failed; ETSI.RFC3161 values are checked as time-stamp tokens.
  SignatureValueCheck Check(std::string_view subFilter, const platform::File& file,
                            const ByteRanges& ranges, std::string_view contents,
                            const std::vector<std::string>& certs, const Hasher* hashed = nullptr);
  // Time-stamp tokens found by the last Verify.
  const std::vector<std::string>& TimestampTokens() const { return m_timestampTokens; }

  int SubFilterSetting = kPkcs7Detached;
  std::string CustomName;
  DigestAlgorithm Digest = DigestAlgorithm::SHA1;  // of the CMS sub-filters
  TElPDFTSPClient* TSPClient = nullptr;            // not owned
  bool IgnoreTimestampFailure = false;

 private:
  std::string SignCms(std::string_view digest) const;

  CertificateStore m_store;
  std::vector<std::string> m_timestampTokens;
};

}  // namespace seal::engine
