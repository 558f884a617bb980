/*
 * Implements the public-key signature handler: which sub-filters it recognizes, and how it sizes,
 * produces and verifies signature values. Signing runs Sign, then SigningDigest and
 * HashFileRanges, then SignDigest. SignDigest makes either a bare PKCS#1 value wrapped in an octet
 * string for adbe.x509.rsa_sha1, or a detached CMS through SignCms. EstimateSignatureSize must
 * bound that output, because the signature dictionary reserves exactly that many bytes for it.
 * Check dispatches on the sub-filter read from the file and stores any timestamp tokens in
 * m_timestampTokens, which each call replaces.
 */
#include "engine/security_handler.h"

#include "engine/errors.h"
#include "platform/file.h"

namespace seal::engine {

namespace {
constexpr std::string_view kRsaSha1Name = "adbe.x509.rsa_sha1";
constexpr std::string_view kPkcs7DetachedName = "adbe.pkcs7.detached";
constexpr std::string_view kCadesDetachedName = "ETSI.CAdES.detached";
constexpr std::string_view kPkcs7Sha1Name = "adbe.pkcs7.sha1";
constexpr std::string_view kTimestampName = "ETSI.RFC3161";

// Length of a DER encoding whose content has n bytes (one tag byte).
size_t DerSize(size_t n) {
  size_t lengthBytes = 1;
  if (n >= 0x80) {
    for (size_t v = n; v > 0; v >>= 8) ++lengthBytes;
  }
  return 1 + lengthBytes + n;
}

// The Cert entry's certificates, to help find a signer; a bad one does not matter, the
// signature carries its own.
struct ExtraCertificates {
  // Certificates that fail to load are dropped. list holds raw pointers into owned, so it is valid
  // only while this object lives; in Check that is the full expression of the verification call.
  explicit ExtraCertificates(const std::vector<std::string>& certs) {
    for (const auto& der : certs) {
      try {
        owned.push_back(LoadCertificate(der));
        list.push_back(owned.back().get());
      } catch (const ECryptoError&) {
      }
    }
  }
  std::vector<CertificatePtr> owned;
  std::vector<const Certificate*> list;
};
}  // namespace

bool TElPDFPublicKeySecurityHandler::AcceptsSubFilter(std::string_view subFilter) const {
  // Recognizes eight sub-filters, more than SubFilterName can produce, so that signatures made
  // elsewhere can still be checked.
  for (std::string_view known :
       {kRsaSha1Name, kPkcs7DetachedName, kCadesDetachedName, kPkcs7Sha1Name, kTimestampName,
        std::string_view("adbe.pkcs7.s3"), std::string_view("adbe.pkcs7.s4"),
        std::string_view("adbe.pkcs7.s5")}) {
    if (subFilter == known) return true;
  }
  return false;
}

std::string TElPDFPublicKeySecurityHandler::SubFilterName() const {
  switch (SubFilterSetting) {
    case kRsaSha1:
      return std::string(kRsaSha1Name);
    case kPkcs7Detached:
      return std::string(kPkcs7DetachedName);
    case kCadesDetached:
      return std::string(kCadesDetachedName);
  }
  // Reached for any SubFilterSetting outside the three cases; SigningDigest and SignDigest call
  // SubFilterName just for this throw.
  throw EElPDFError(FormatText("Unsupported algorithm: %d", SubFilterSetting));
}

std::vector<std::string> TElPDFPublicKeySecurityHandler::CertificatesDer() const {
  // The signer first: readers take the first certificate as the one that signed.
  std::vector<std::string> out;
  // A negative index means there is no signing certificate; then every certificate goes out in
  // store order.
  const int signer = m_store.SigningIndex();
  if (signer >= 0) out.push_back(m_store.Der(size_t(signer)));
  for (size_t i = 0; i < m_store.Count(); ++i) {
    if (int(i) != signer) out.push_back(m_store.Der(i));
  }
  return out;
}

size_t TElPDFPublicKeySecurityHandler::EstimateSignatureSize() const {
  const std::string subFilter = SubFilterName();
  const int signer = m_store.SigningIndex();
  if (signer < 0) throw EElPDFError("No signing certificate found");
  // For adbe.x509.rsa_sha1 the value is an octet string holding the raw RSA signature, which is no
  // longer than the modulus. Example: a 2048-bit key gives DerSize(257) = 261 bytes.
  if (SubFilterSetting == kRsaSha1) {
    const KeyPtr key = CertificatePublicKey(m_store.Certificate(size_t(signer)));
    return DerSize(size_t(KeyBits(*key)) / 8 + 1);
  }
  // A trial signature with a digest longer than any we make, plus slack for the encoding.
  size_t size = SignDetachedCms(m_store, Digest, std::string(64, '\0'), {},
                                SubFilterSetting == kCadesDetached)
                    .size() +
                256;
  // The timestamp token ends up inside the CMS, so its expected size is added to the reservation.
  if (TSPClient != nullptr) size += TSPClient->EstimatedTokenSize();
  return size;
}

DigestAlgorithm TElPDFPublicKeySecurityHandler::SigningDigest() const {
  SubFilterName();
  // adbe.x509.rsa_sha1 hashes with SHA-1 whatever Digest is set to.
  return SubFilterSetting == kRsaSha1 ? DigestAlgorithm::SHA1 : Digest;
}

std::string TElPDFPublicKeySecurityHandler::Sign(const platform::File& file,
                                                 const ByteRanges& ranges) const {
  // The ranges are hashed with the same algorithm that SignDigest declares in the signature.
  return SignDigest(HashFileRanges(file, ranges, SigningDigest()));
}

std::string TElPDFPublicKeySecurityHandler::SignDigest(std::string_view digest) const {
  SubFilterName();
  const int signer = m_store.SigningIndex();
  if (signer < 0) throw EElPDFError("No signing certificate found");
  if (SubFilterSetting == kRsaSha1) {
    // Wrapped as an octet string so that Contents is DER, as the TryDecodeOctetString call in
    // Check expects.
    return EncodeOctetString(SignPkcs1Digest(m_store, DigestAlgorithm::SHA1, digest));
  }
  return SignCms(digest);
}

std::string TElPDFPublicKeySecurityHandler::SignCms(std::string_view digest) const {
  // An MD5 signature would be forgeable; the handler offers MD5 only for hashing.
  if (Digest == DigestAlgorithm::MD5) throw EElPDFError("Unsupported digest algorithm");
  TimestampFunction timestamp;
  if (TSPClient != nullptr) {
    // The lambda captures this, so the handler must outlive the SignDetachedCms call; with
    // IgnoreTimestampFailure set, a failed request yields an empty token instead of an exception.
    timestamp = [this](std::string_view value) -> std::string {
      try {
        return TSPClient->Timestamp(Digest, value);
      } catch (const std::exception&) {
        if (IgnoreTimestampFailure) return {};
        throw;
      }
    };
  }
  return SignDetachedCms(m_store, Digest, digest, timestamp, SubFilterSetting == kCadesDetached);
}

SignatureValueCheck TElPDFPublicKeySecurityHandler::Check(
    std::string_view subFilter, const platform::File& file, const ByteRanges& ranges,
    std::string_view contents, const std::vector<std::string>& certs, const Hasher* hashed) {
  // Cleared first so that a check which fails early reports no tokens left over from a previous
  // call.
  m_timestampTokens.clear();
  SignatureValueCheck r;
  auto take = [&](CmsVerification& v) {
    r.valid = v.valid;
    r.failure = v.failure;
    r.detail = std::move(v.detail);
    r.digestMatches = v.digestMatches;
    m_timestampTokens = std::move(v.timestampTokens);
  };
  auto fail = [&](VerifyFailure failure, std::string detail) {
    r.failure = failure;
    r.detail = std::move(detail);
    return r;
  };
  // The digest of the ranges, from hashed when it was taken with this algorithm.
  auto digest = [&](DigestAlgorithm algorithm) {
    // Finishes a copy, so the caller's hasher is left as it was; otherwise the ranges are read
    // from the file and hashed again.
    if (hashed && hashed->Algorithm() == algorithm) return Hasher(*hashed).Finish();
    return HashFileRanges(file, ranges, algorithm);
  };
  if (subFilter == kPkcs7DetachedName || subFilter == kCadesDetachedName) {
    std::optional<CmsVerification> precomputed;
    // With a precomputed hash, the detached case does not read the file again.
    if (hashed) precomputed = VerifyDetachedCms(contents, *hashed, ExtraCertificates(certs).list);
    CmsVerification result =
        precomputed ? std::move(*precomputed)
                    : VerifyDetachedCms(contents, file, ranges, ExtraCertificates(certs).list);
    take(result);
    return r;
  }
  if (subFilter == kTimestampName) {
    // take accepts the result as a CmsVerification; the token's time is kept in addition.
    TimestampVerification result =
        VerifyTimestampToken(contents, file, ranges, ExtraCertificates(certs).list);
    take(result);
    r.timestamp = true;
    r.time = result.time;
    return r;
  }
  if (subFilter == kPkcs7Sha1Name) {
    // The signed content is the SHA-1 digest of the byte ranges, carried inside the value.
    CmsVerification result =
        VerifyCmsContent(contents, digest(DigestAlgorithm::SHA1), ExtraCertificates(certs).list);
    take(result);
    // An invalid result with no reason is labelled a mismatch, so this branch never returns an
    // invalid result with VerifyFailure::None.
    if (!r.valid && r.failure == VerifyFailure::None) {
      r.failure = VerifyFailure::SignatureMismatch;
      r.detail = "the signature value does not match the signed bytes";
    }
    return r;
  }
  if (subFilter == kRsaSha1Name) {
    std::string signature;
    // Only the first Cert entry supplies the key; any further entries are not used here.
    if (certs.empty()) return fail(VerifyFailure::MissingCertificate, "the signature has no Cert");
    if (!TryDecodeOctetString(contents, signature))
      return fail(VerifyFailure::Malformed, "Contents is not an octet string");
    KeyPtr key;
    try {
      key = CertificatePublicKey(*LoadCertificate(certs.front()));
    } catch (const ECryptoError&) {
      return fail(VerifyFailure::Malformed, "the certificate in Cert does not parse");
    }
    // Only RSA keys are verified; the detail carries the name of the key's algorithm.
    if (KeyAlgorithm(*key) != "RSA")
      return fail(VerifyFailure::UnsupportedAlgorithm, KeyAlgorithm(*key));
    r.valid = r.digestMatches =
        VerifyPkcs1Digest(*key, DigestAlgorithm::SHA1, digest(DigestAlgorithm::SHA1), signature);
    if (!r.valid)
      return fail(VerifyFailure::SignatureMismatch,
                  "the signature value does not match the signed bytes");
    return r;
  }
  // Other sub-filters return UnsupportedAlgorithm, with the name in the detail, instead of
  // throwing.
  return fail(VerifyFailure::UnsupportedAlgorithm, "sub-filter " + std::string(subFilter));
}

}  // namespace seal::engine
