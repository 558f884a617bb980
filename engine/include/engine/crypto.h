#pragma once
// The engine's cryptography: digests streamed over file ranges, keys and certificates, detached
// CMS signatures and raw RSA signatures. The cryptographic library stays behind this header:
// certificates, keys and digest states are opaque handles only the adapter looks into, so
// callers (and another signer beside this one) never need its headers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "platform/clock.h"

namespace seal::platform {
class File;
}

namespace seal::engine {

// A failure inside the cryptographic library: what() is "<operation>: <reason>".
class ECryptoError : public EElPDFError {
 public:
  using EElPDFError::EElPDFError;
};

enum class DigestAlgorithm { MD5, SHA1, SHA256, SHA384, SHA512 };
size_t DigestLength(DigestAlgorithm algorithm);

// Opaque handles, defined by the adapter.
struct Certificate;  // an X.509 certificate
struct Key;          // a public or private key
struct DigestState;  // a running digest
struct CryptoFree {
  void operator()(Certificate* p) const;
  void operator()(Key* p) const;
  void operator()(DigestState* p) const;
};
using CertificatePtr = std::unique_ptr<Certificate, CryptoFree>;
using KeyPtr = std::unique_ptr<Key, CryptoFree>;

// (offset, length) pairs in file order, as a signature's byte range lists them.
using ByteRanges = std::vector<std::pair<int64_t, int64_t>>;
// Called after each block with the bytes hashed so far and the total to hash.
using HashProgress = std::function<void(int64_t done, int64_t total)>;

class Hasher {
 public:
  explicit Hasher(DigestAlgorithm algorithm);
  // A copy of the state: the digest of what was fed so far can go on with different data.
  Hasher(const Hasher& other);
  Hasher(Hasher&&) noexcept = default;
  void Update(const void* data, size_t n);
  void Update(std::string_view data) { Update(data.data(), data.size()); }
  // The binary digest; the hasher is ready for new data afterwards.
  std::string Finish();
  DigestAlgorithm Algorithm() const { return m_algorithm; }
  const DigestState& State() const { return *m_state; }

 private:
  DigestAlgorithm m_algorithm;
  std::unique_ptr<DigestState, CryptoFree> m_state;
};

// Digest of the given ranges of a file, read in large blocks. A range reaching past the end of
// the file contributes only the bytes that exist; a negative offset or length fails with
// "Invalid signature information".
std::string HashFileRanges(const platform::File& file, const ByteRanges& ranges,
                           DigestAlgorithm algorithm, const HashProgress& progress = {});
// Digest of the first n bytes (fewer when the file is shorter).
std::string HashFilePrefix(const platform::File& file, int64_t n, DigestAlgorithm algorithm);

// Whether ranges have the shape [0, a) + [b, b + n) with a <= b, as a signature's do.
bool IsPrefixWithGap(const ByteRanges& ranges);
struct RangeDigestRequest {
  ByteRanges ranges;  // IsPrefixWithGap
  DigestAlgorithm algorithm;
};
// The hashers of many range lists (each fed as HashFileRanges would feed it, not finished), in
// one read of the file: one running digest per algorithm covers the shared prefix and is copied
// at each request's gap, so the file is hashed once however many signatures it carries.
std::vector<Hasher> HashFileRangesOnce(const platform::File& file,
                                       const std::vector<RangeDigestRequest>& requests,
                                       const HashProgress& progress = {});

// Certificates and keys. Each accepts PEM or DER; keys may be encrypted with the password.
// Names and validity of a certificate: DescribeCertificate (engine/certificate.h).
CertificatePtr LoadCertificate(std::string_view bytes);
std::vector<CertificatePtr> LoadCertificates(
    std::string_view bytes);  // every PEM block, or one DER
KeyPtr LoadPrivateKey(std::string_view bytes, const std::string& password = {});
std::string CertificateDer(const Certificate& certificate);
KeyPtr CertificatePublicKey(const Certificate& certificate);
int KeyBits(const Key& key);
// The key's algorithm by its short name: "RSA", "RSA-PSS", "EC", "ED25519", ...
std::string KeyAlgorithm(const Key& key);

// A private key held outside the process (a token, a system key store): it signs digests but is
// never handed over. Only RSA PKCS#1 v1.5 over SHA-1 or SHA-256 is asked of it.
class ExternalSigner {
 public:
  virtual ~ExternalSigner() = default;
  // The raw signature over the digest; the signer builds the DigestInfo. Throws on failure.
  virtual std::string SignDigest(DigestAlgorithm algorithm, std::string_view digest) = 0;
};

// Certificates to embed in signatures, some with their private key.
class CertificateStore {
 public:
  CertificateStore() = default;
  CertificateStore(CertificateStore&&) noexcept = default;
  CertificateStore& operator=(CertificateStore&&) noexcept = default;

  void Add(CertificatePtr certificate);
  // The key must belong to the certificate.
  void Add(CertificatePtr certificate, KeyPtr key);
  // The certificate's key is the signer's; it must be an RSA key.
  void Add(CertificatePtr certificate, std::shared_ptr<ExternalSigner> signer);
  // Attaches the key to the first certificate it belongs to.
  void SetPrivateKey(KeyPtr key);
  // The key's certificate first, then the other certificates of the file.
  void LoadPkcs12(std::string_view bytes, const std::string& password);
  void Clear() { m_entries.clear(); }

  size_t Count() const { return m_entries.size(); }
  const engine::Certificate& Certificate(size_t index) const {
    return *m_entries.at(index).certificate;
  }
  // Null when the certificate has no key.
  const Key* PrivateKey(size_t index) const { return m_entries.at(index).key.get(); }
  // Null when the certificate's key is not an external one.
  ExternalSigner* Signer(size_t index) const { return m_entries.at(index).signer.get(); }
  std::string Der(size_t index) const { return CertificateDer(Certificate(index)); }
  // Index of the first certificate that has a private key or a signer, -1 when none has.
  int SigningIndex() const;

 private:
  struct Entry {
    CertificatePtr certificate;
    KeyPtr key;
    std::shared_ptr<ExternalSigner> signer;
  };
  std::vector<Entry> m_entries;
};

// Asks for a time-stamp token over a signature value; returns the DER token.
using TimestampFunction = std::function<std::string(std::string_view signatureValue)>;

// DER CMS SignedData without content: one signer (the store's signing certificate), every
// certificate of the store, and exactly the signed attributes content type and message digest.
// The digest is the caller's, computed over the data being signed. A non-empty timestamp
// function adds its token as an unsigned attribute of the signer. signingCertificateV2 adds
// that attribute too (ETSI.CAdES.detached, baseline B-B).
std::string SignDetachedCms(const CertificateStore& store, DigestAlgorithm algorithm,
                            std::string_view digest, const TimestampFunction& timestamp = {},
                            bool signingCertificateV2 = false);

// Why a signature value is not valid, in the words a verdict gives.
enum class VerifyFailure {
  None,
  DigestMismatch,        // the signed bytes do not have the digest the value carries
  SignatureMismatch,     // the value does not match what it signs
  UnsupportedAlgorithm,  // detail names it
  Malformed,             // the value's structure is not what it must be
  MissingCertificate,    // the signer's certificate is not in the value
  CertificateMismatch,   // the signing-certificate attribute names another certificate
};
// "digest mismatch", "signature mismatch", ...; empty for None.
const char* VerifyFailureName(VerifyFailure failure);

struct CmsVerification {
  bool valid = false;
  VerifyFailure failure = VerifyFailure::None;
  std::string detail;  // what failed, for people; empty when valid
  // Every signer's message digest equals the digest of the data (false when none was compared).
  bool digestMatches = false;
  std::vector<std::string> timestampTokens;  // DER tokens found on the signers
  std::vector<std::string> signers;          // DER certificates of the signers, when valid
};
// Checks a detached CMS signature over data: only the cryptographic binding, no trust chain.
// The value may carry trailing padding after its encoding; a value that does not parse fails
// with "Invalid PKCS#7 data". extraCertificates help find the signer.
CmsVerification VerifyDetachedCms(std::string_view der, const platform::File& file,
                                  const ByteRanges& ranges,
                                  const std::vector<const Certificate*>& extraCertificates = {});
CmsVerification VerifyDetachedCms(std::string_view der, std::string_view data,
                                  const std::vector<const Certificate*>& extraCertificates = {});
// The same with the data already hashed (hashed is fed, not finished); empty when a signer uses
// another digest algorithm, so that the data must be read again.
std::optional<CmsVerification> VerifyDetachedCms(
    std::string_view der, const Hasher& hashed,
    const std::vector<const Certificate*>& extraCertificates = {});
// The digest algorithm of a CMS value's first signer; empty when it does not parse or the
// engine has no such digest.
std::optional<DigestAlgorithm> CmsDigestAlgorithm(std::string_view der);

// Checks a CMS signature that carries its signed content (adbe.pkcs7.sha1): valid when it
// verifies and the content equals expectedContent.
CmsVerification VerifyCmsContent(std::string_view der, std::string_view expectedContent,
                                 const std::vector<const Certificate*>& extraCertificates = {});

// An RFC 3161 time-stamp token over data (a document time-stamp): the token's own signature and
// its message imprint against the digest of the byte ranges. Only the cryptographic binding;
// the authority's certificate is not checked for trust. A value that does not parse fails with
// "Invalid PKCS#7 data".
struct TimestampVerification : CmsVerification {
  platform::DateTime time;  // genTime, UTC; zero when the token gives none
};
TimestampVerification VerifyTimestampToken(
    std::string_view der, const platform::File& file, const ByteRanges& ranges,
    const std::vector<const Certificate*>& extraCertificates = {});

// RSA PKCS#1 v1.5 signatures over a digest (the DigestInfo is built from the algorithm).
std::string SignPkcs1Digest(const Key& key, DigestAlgorithm algorithm, std::string_view digest);
// The same with the store's signing key, internal or external; "Unsupported digest algorithm"
// when an external signer is asked for anything but SHA-1 or SHA-256.
std::string SignPkcs1Digest(const CertificateStore& store, DigestAlgorithm algorithm,
                            std::string_view digest);
bool VerifyPkcs1Digest(const Key& publicKey, DigestAlgorithm algorithm, std::string_view digest,
                       std::string_view signature);

// DER OCTET STRING; Decode ignores bytes after the encoding and returns false when none parses.
std::string EncodeOctetString(std::string_view content);
bool TryDecodeOctetString(std::string_view der, std::string& content);

}  // namespace seal::engine
