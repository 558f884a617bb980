// The whole verdict on a document's signatures, for the command line and the reader extension.
#include "engine/verdict.h"

#include <optional>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "platform/file.h"

namespace seal::engine {

namespace {

// The DocMDP permission of a certification; 0 when the signature certifies nothing.
int CertificationPermission(const TElPDFSignature& s) {
  for (const TElPDFSigRefEntry& ref : s.references)
    if (ref.transformMethod == 0) return ref.p < 1 || ref.p > 3 ? 2 : ref.p;
  return 0;
}

// The signer's certificate and the chain offered with it, as DER; empty when there is none.
std::string SignerCertificate(const TElPDFSignature& s, std::vector<std::string>& chain) {
  if (s.subFilter == "adbe.x509.rsa_sha1") {
    chain = s.certs;
    return s.certs.empty() ? std::string() : s.certs.front();
  }
  chain = CmsCertificates(s.contents);
  return CmsSignerCertificate(s.contents);
}

void Identify(const TElPDFSignature& s, SignatureVerdict& v, const VerifyOptions& options) {
  std::string der;
  std::vector<std::string> chain;
  try {
    der = SignerCertificate(s, chain);
    if (der.empty()) return;
    v.certificate = DescribeCertificate(der);
    v.hasCertificate = true;
  } catch (const std::exception& e) {
    if (v.problem.empty()) v.problem = e.what();
    return;
  }
  if (!s.signingTime.IsZero()) v.validityAtSigning = CompareValidity(v.certificate, s.signingTime);
  v.trust = CheckTrust(der, chain, options.anchors);
}

// The digest state of every signature's byte ranges, from one read of the file. A signature
// whose ranges or digest cannot be known beforehand gets none and is hashed on its own.
std::vector<std::optional<Hasher>> HashAllRanges(TElPDFDocument& document,
                                                 const HashProgress& progress) {
  const auto& signatures = document.LoadedSignatures();
  std::vector<std::optional<Hasher>> out(signatures.size());
  if (!document.IsOpen()) return out;
  std::vector<RangeDigestRequest> requests;
  std::vector<size_t> which;
  for (size_t i = 0; i < signatures.size(); ++i) {
    const TElPDFSignature& s = *signatures[i];
    if (!IsPrefixWithGap(s.byteRanges)) continue;
    std::optional<DigestAlgorithm> algorithm;
    if (s.subFilter == "adbe.pkcs7.detached" || s.subFilter == "ETSI.CAdES.detached")
      algorithm = CmsDigestAlgorithm(s.contents);
    else if (s.subFilter == "adbe.pkcs7.sha1" || s.subFilter == "adbe.x509.rsa_sha1")
      algorithm = DigestAlgorithm::SHA1;
    if (!algorithm) continue;
    requests.push_back({s.byteRanges, *algorithm});
    which.push_back(i);
  }
  if (requests.empty() || (requests.size() < 2 && !progress)) return out;  // nothing to share
  try {
    std::vector<Hasher> hashers =
        HashFileRangesOnce(document.FileLayer().Stream(), requests, progress);
    for (size_t k = 0; k < hashers.size(); ++k) out[which[k]].emplace(std::move(hashers[k]));
  } catch (const std::exception&) {
    // Each signature is then hashed on its own, and reports its own failure.
    for (auto& h : out) h.reset();
  }
  return out;
}

}  // namespace

bool DescribeSigner(const TElPDFSignature& signature, SignatureVerdict& verdict) {
  try {
    std::vector<std::string> chain;
    const std::string der = SignerCertificate(signature, chain);
    if (der.empty()) return false;
    verdict.certificate = DescribeCertificate(der);
  } catch (const std::exception&) {
    return false;
  }
  verdict.hasCertificate = true;
  if (!signature.signingTime.IsZero())
    verdict.validityAtSigning = CompareValidity(verdict.certificate, signature.signingTime);
  return true;
}

std::vector<SignatureVerdict> VerifySignatures(TElPDFDocument& document,
                                               const VerifyOptions& options) {
  std::vector<SignatureVerdict> out;
  const std::vector<std::optional<Hasher>> hashed = HashAllRanges(document, options.progress);
  size_t index = 0;
  for (const TElPDFSignature* s : document.LoadedSignatures()) {
    const Hasher* precomputed = hashed[index] ? &*hashed[index] : nullptr;
    ++index;
    SignatureVerdict v;
    v.claimedName = s->signerName;
    bool checked = false;
    try {
      SignatureCheck check = CheckSignature(document, *s, precomputed);
      v.valid = check.valid;
      v.problem = check.reason;
      v.problemKind = check.failure;
      v.coveredEnd = check.coveredEnd;
      v.coversWholeFile = check.coversWholeFile;
      v.intact = check.intact;
      v.timestamp = check.timestamp;
      v.timestampTime = check.time;
      v.referenceDigest = check.referenceDigest;
      checked = check.failure != "byte ranges";
    } catch (const std::exception& e) {
      // Only input that cannot be checked at all throws.
      v.problemKind = VerifyFailureName(VerifyFailure::Malformed);
      v.problem = v.problemKind + ": " + e.what();
      if (IsPrefixWithGap(s->byteRanges) && document.IsOpen()) {
        v.coveredEnd = s->byteRanges.back().first + s->byteRanges.back().second;
        v.coversWholeFile = v.coveredEnd == document.FileLayer().Stream().Size();
      }
    }
    // Ranges refused before the value was checked: whether the data is as signed, all the same.
    try {
      if (!checked &&
          (s->subFilter == "adbe.pkcs7.detached" || s->subFilter == "ETSI.CAdES.detached"))
        v.intact = CmsDigestMatches(s->contents, document.FileLayer().Stream(), s->byteRanges);
    } catch (const std::exception&) {
    }
    v.timestamp = v.timestamp || s->subFilter == "ETSI.RFC3161";
    Identify(*s, v, options);
    if (v.timestamp && !v.timestampTime.IsZero() && v.hasCertificate)
      v.validityAtSigning = CompareValidity(v.certificate, v.timestampTime);
    v.certification = CertificationPermission(*s);
    if (v.certification > 0) v.allowed = AllowedByCertification(v.certification);
    if (v.valid && !v.coversWholeFile)
      v.modifications = CompareWithRevision(document.FileLayer(), v.coveredEnd);
    const ModificationLevel reached =
        v.certification > 0 ? v.modifications.CertificationLevel() : v.modifications.level;
    v.ok = v.valid && reached <= v.allowed && v.validityAtSigning != -1 &&
           v.validityAtSigning != 1 && v.trust.status != TrustStatus::Untrusted;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace seal::engine
