// The whole verdict on a document's signatures, for the command line and the reader extension.
#include "engine/verdict.h"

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

void Identify(const TElPDFSignature& s, SignatureVerdict& v, const VerifyOptions& options) {
  std::string der;
  std::vector<std::string> chain;
  try {
    if (s.subFilter == "adbe.x509.rsa_sha1") {
      if (!s.certs.empty()) der = s.certs.front();
      chain = s.certs;
    } else {
      der = CmsSignerCertificate(s.contents);
      chain = CmsCertificates(s.contents);
    }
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

}  // namespace

std::vector<SignatureVerdict> VerifySignatures(TElPDFDocument& document,
                                               const VerifyOptions& options) {
  std::vector<SignatureVerdict> out;
  for (const TElPDFSignature* s : document.LoadedSignatures()) {
    SignatureVerdict v;
    v.claimedName = s->signerName;
    try {
      SignatureCheck check = CheckSignature(document, *s);
      v.valid = check.valid;
      v.problem = check.reason;
      v.coveredEnd = check.coveredEnd;
      v.coversWholeFile = check.coversWholeFile;
    } catch (const std::exception& e) {
      v.problem = e.what();
    }
    // Which of the two failed: the data, or the signature over it.
    try {
      v.intact =
          v.valid || (s->subFilter == "adbe.pkcs7.detached" &&
                      CmsDigestMatches(s->contents, document.FileLayer().Stream(), s->byteRanges));
    } catch (const std::exception&) {
    }
    Identify(*s, v, options);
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
