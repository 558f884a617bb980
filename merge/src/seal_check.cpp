/*
 * Verifies a seal record's signature value over the first SignSize bytes of the file. It decodes
 * Signdat and Cert from PEM, hexadecimal or Base64 text. A detached CMS signature is tried first
 * and a raw PKCS#1 RSA signature second. Every outcome is returned as a verdict with detail text
 * rather than thrown, apart from failures in the RSA path.
 */
#include "seal_check.h"

#include <algorithm>
#include <cctype>

#include "engine/crypto.h"
#include "engine/packet_codec.h"
#include "merge/shared.h"

namespace seal::merge {
namespace {

using engine::DigestAlgorithm;

// Removes every whitespace character, including line breaks inside wrapped Base64.
std::string Strip(const std::string& text) {
  std::string s;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  return s;
}

bool IsHex(const std::string& s) {
  // Needs a non-empty, even-length string of hex digits.
  if (s.empty() || s.size() % 2) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsBase64(const std::string& s) {
  // Checks only the length, which must be a multiple of four, and the alphabet. The position of
  // '=' is not checked.
  if (s.empty() || s.size() % 4) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
      return false;
  return true;
}

}  // namespace

// PEM text is returned untouched. Other text is stripped of whitespace first. On false, bytes is
// left unchanged.
bool DecodeBinaryText(const std::string& text, std::string& bytes) {
  if (text.find("-----BEGIN") != std::string::npos) {
    bytes = text;  // PEM: the loaders take it as it is
    return true;
  }
  const std::string s = Strip(text);
  // Hexadecimal first: a hex text of the right length is also valid Base64, never the reverse.
  if (IsHex(s)) {
    bytes = HexImageText(s);
    return true;
  }
  if (IsBase64(s)) {
    bytes = engine::DecodeText(s);
    return true;
  }
  return false;
}

SealCheck CheckSealRecord(const platform::File& file, const SealElement& record) {
  SealCheck r;
  const std::string signdat = record.Signdat().value_or("");
  // Whitespace-only Signdat counts as empty.
  if (Strip(signdat).empty()) return {"no signature value", "Signdat is empty"};
  std::string signature, certBytes;
  if (!DecodeBinaryText(signdat, signature))
    return {"format not recognised", "Signdat is neither Base64 nor hexadecimal"};

  engine::CertificatePtr cert;
  // A Cert that does not decode or load leaves cert null. CMS is still tried, but its result
  // cannot be accepted.
  if (DecodeBinaryText(record.Cert().value_or(""), certBytes)) {
    try {
      cert = engine::LoadCertificate(certBytes);
    } catch (const std::exception&) {
    }
  }

  int64_t signSize;
  try {
    signSize = record.SignSize().value_or(-1);
  } catch (const std::exception& e) {
    return {"not valid", e.what()};
  }
  const int64_t fileSize = file.Size();
  // A missing SignSize becomes -1 and is refused here, as is 5000 on a 4000-byte file.
  if (signSize < 0 || signSize > fileSize) {
    r.verdict = "not valid";
    r.detail = "SignSize " + std::to_string(signSize) + " does not fit the file of " +
               std::to_string(fileSize) + " bytes";
    return r;
  }

  // A CMS detached signature over the prefix, made by the record's certificate.
  try {
    std::vector<const engine::Certificate*> extra;
    if (cert) extra.push_back(cert.get());
    // An exception from here, or from anything in this block, is read as "not CMS" and falls
    // through to the RSA check.
    auto v = engine::VerifyDetachedCms(signature, file, {{0, signSize}}, extra);
    // The value must be made by the record's own certificate, not merely by some certificate
    // it carries itself: without a Cert nothing says whose key this is.
    if (!cert) {
      return {"not valid", "Cert holds no certificate, so the CMS signature vouches for no one"};
    }
    if (v.valid) {
      const std::string der = engine::CertificateDer(*cert);
      // Valid only if the record certificate's DER is among the signers CMS reports.
      v.valid = std::find(v.signers.begin(), v.signers.end(), der) != v.signers.end();
    }
    r.verdict = v.valid ? "valid" : "not valid";
    r.detail = v.valid ? "CMS signature over the first " + std::to_string(signSize) + " bytes"
                       : "CMS signature does not match the first " + std::to_string(signSize) +
                             " bytes or the certificate";
    return r;
  } catch (const std::exception&) {
    // Not CMS; try a raw RSA signature below.
  }

  if (!cert) return {"format not recognised", "Cert holds no certificate"};
  auto key = engine::CertificatePublicKey(*cert);
  // The signature must be exactly the key's byte length: a 2048-bit key needs (2048+7)/8 = 256
  // bytes.
  if (size_t(engine::KeyBits(*key) + 7) / 8 != signature.size()) {
    r.verdict = "format not recognised";
    r.detail = "Signdat is neither CMS nor an RSA signature of the certificate's key size";
    return r;
  }
  // SHA-256 is tried before SHA-1, and the first digest that verifies names the algorithm in the
  // detail.
  for (DigestAlgorithm a : {DigestAlgorithm::SHA256, DigestAlgorithm::SHA1}) {
    const std::string digest = engine::HashFilePrefix(file, signSize, a);
    if (engine::VerifyPkcs1Digest(*key, a, digest, signature)) {
      r.verdict = "valid";
      r.detail = std::string("RSA signature over the ") +
                 (a == DigestAlgorithm::SHA1 ? "SHA-1" : "SHA-256") + " digest of the first " +
                 std::to_string(signSize) + " bytes";
      return r;
    }
  }
  r.verdict = "not valid";
  r.detail = "RSA signature does not match the first " + std::to_string(signSize) + " bytes";
  return r;
}

}  // namespace seal::merge
