// Detached CMS signatures and raw RSA signatures.
#include <openssl/ess.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>

#include "engine/crypto.h"
#include "openssl_util.h"
#include "platform/file.h"

namespace seal::engine {

using namespace ossl;

namespace {

// DER length octets.
std::string DerLength(size_t n) {
  // Short form for lengths under 128; otherwise long form with the length in big-endian bytes,
  // preceded by 0x80 or'd with their count. 300 (0x012C) becomes 0x82 0x01 0x2C, and 0 becomes the
  // single byte 0x00.
  if (n < 0x80) return std::string(1, char(n));
  std::string bytes;
  for (; n > 0; n >>= 8) bytes.insert(bytes.begin(), char(n & 0xFF));
  bytes.insert(bytes.begin(), char(0x80 | bytes.size()));
  return bytes;
}

// The signed attributes as the signature covers them: a DER SET OF, members in encoding order.
std::string SignedAttributesDer(CMS_SignerInfo* si) {
  std::vector<std::string> members;
  for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
    // Each attribute is encoded on its own, so the members can be sorted before they are joined
    // into a SET.
    members.push_back(ToDer(Check(CMS_signed_get_attr(si, i), "CMS_signed_get_attr"),
                            i2d_X509_ATTRIBUTE, "i2d_X509_ATTRIBUTE"));
  }
  // DER sorts SET OF members by their encodings as byte strings. memcmp covers the common prefix,
  // and when one member is a prefix of the other the shorter comes first.
  std::sort(members.begin(), members.end(), [](const std::string& a, const std::string& b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  size_t total = 0;
  for (const auto& m : members) total += m.size();
  // 0x31 is the universal SET tag. The signature covers the attributes under this tag, not under
  // the implicit [0] tag they carry inside the SignerInfo.
  std::string out(1, '\x31');
  out.append(DerLength(total));
  for (const auto& m : members) out.append(m);
  return out;
}

// Two calls: the first, with a null buffer, reports the largest possible size, and the second
// writes the signature and its real length. That length can be shorter, as with ECDSA, hence the
// resize.
std::string DigestSign(EVP_PKEY* key, DigestAlgorithm algorithm, std::string_view data) {
  MdCtxPtr ctx(Check(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  Check(EVP_DigestSignInit(ctx.get(), nullptr, Md(algorithm), nullptr, key), "EVP_DigestSignInit");
  size_t n = 0;
  Check(EVP_DigestSign(ctx.get(), nullptr, &n, Bytes(data), data.size()), "EVP_DigestSign");
  std::string out(n, '\0');
  Check(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, Bytes(data),
                       data.size()),
        "EVP_DigestSign");
  out.resize(n);
  return out;
}

std::string Digest(DigestAlgorithm algorithm, std::string_view data) {
  Hasher hasher(algorithm);
  hasher.Update(data);
  return hasher.Finish();
}

void CheckExternalDigest(DigestAlgorithm algorithm) {
  // An external signer is only ever given SHA-1 or SHA-256 digests; any other algorithm throws
  // before any structure is built.
  if (algorithm != DigestAlgorithm::SHA1 && algorithm != DigestAlgorithm::SHA256)
    throw EElPDFError("Unsupported digest algorithm");
}

}  // namespace

std::string SignDetachedCms(const CertificateStore& store, DigestAlgorithm algorithm,
                            std::string_view digest, const TimestampFunction& timestamp,
                            bool signingCertificateV2) {
  // The signer is the store's SigningIndex. digest must already be the digest of the signed data
  // under algorithm, since it is stored as the messageDigest attribute exactly as given.
  const int signer = store.SigningIndex();
  if (signer < 0) throw EElPDFError("No signing certificate found");
  X509* cert = store.Certificate(size_t(signer)).x509.get();
  ExternalSigner* external = store.Signer(size_t(signer));
  // An external key lays out the signer with the certificate's public half; the value is its own.
  EVP_PKEY* key =
      external != nullptr ? X509_get0_pubkey(cert) : store.PrivateKey(size_t(signer))->pkey.get();
  if (external != nullptr) CheckExternalDigest(algorithm);

  // Partial: OpenSSL lays out the structure, we supply the digest and the signature, so the
  // data is hashed once by our own streaming reader and no signing time is added.
  const unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
  CmsPtr cms(Check(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), "CMS_sign"));
  // CMS_NOCERTS keeps the signer's certificate from being added here, because the loop below
  // embeds every certificate of the store once.
  CMS_SignerInfo* si = Check(
      CMS_add1_signer(cms.get(), cert, key, Md(algorithm), flags | CMS_NOCERTS), "CMS_add1_signer");
  // Each certificate equal (X509_cmp) to an earlier one is skipped, so a store holding A, B, A
  // embeds A and B.
  for (size_t i = 0; i < store.Count(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      seen = X509_cmp(store.Certificate(i).x509.get(), store.Certificate(j).x509.get()) == 0;
    }
    if (!seen) Check(CMS_add1_cert(cms.get(), store.Certificate(i).x509.get()), "CMS_add1_cert");
  }

  // contentType id-data and messageDigest are the signed attributes every signer gets. Nothing
  // here checks that the digest's length fits the algorithm.
  Check(CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                    OBJ_nid2obj(NID_pkcs7_data), -1),
        "CMS_signed_add1_attr_by_NID");
  Check(CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.data(),
                                    int(digest.size())),
        "CMS_signed_add1_attr_by_NID");

  if (signingCertificateV2) {
    // Binds the signer's certificate to the signature, so it cannot be swapped for another
    // with the same key.
    std::unique_ptr<ESS_SIGNING_CERT_V2, decltype(&ESS_SIGNING_CERT_V2_free)> essCert(
        Check(OSSL_ESS_signing_cert_v2_new_init(Md(algorithm), cert, nullptr, 0),
              "OSSL_ESS_signing_cert_v2_new_init"),
        ESS_SIGNING_CERT_V2_free);
    const std::string der =
        ToDer(essCert.get(), i2d_ESS_SIGNING_CERT_V2, "i2d_ESS_SIGNING_CERT_V2");
    Check(CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE,
                                      der.data(), int(der.size())),
          "CMS_signed_add1_attr_by_NID");
  }
  // The attributes are serialized only after the last one is added, since the signature must cover
  // the final set. An external signer receives their digest; a local key digests and signs them
  // itself.
  const std::string value =
      external != nullptr
          ? external->SignDigest(algorithm, Digest(algorithm, SignedAttributesDer(si)))
          : DigestSign(key, algorithm, SignedAttributesDer(si));
  // CMS_PARTIAL left the signature field empty, so the computed value is written in directly.
  Check(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(), int(value.size())),
        "ASN1_STRING_set");

  if (timestamp) {
    // The time-stamp callback sees the signature value. An empty token means none is attached, and
    // signing goes on without one.
    const std::string token = timestamp(value);
    if (!token.empty()) {
      Check(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          token.data(), int(token.size())),
            "CMS_unsigned_add1_attr_by_NID");
    }
  }
  return ToDer(cms.get(), i2d_CMS_ContentInfo, "i2d_CMS_ContentInfo");
}

namespace {

// A read-only BIO over ranges of a file, filled in large blocks so the verifier's small reads
// do not each become a system call, or over bytes in memory. Memory data goes through it as
// well: CMS_verify copies a memory BIO into one of its own and leaks that copy when the
// signature names an unknown digest.
struct RangeSource {
  const platform::File* file = nullptr;  // null: serve memory
  std::string_view memory;
  // Each pair is an offset and a length; VerifyDetachedCms has already cut lengths to the file's
  // size.
  ByteRanges parts;  // clamped to the file
  size_t part = 0;
  int64_t done = 0;  // bytes of the current part already handed out
  std::vector<char> buffer;
  const char* data = nullptr;
  // pos and len index the block in data that is currently being handed out.
  size_t pos = 0, len = 0;
  // An exception cannot pass through OpenSSL's C callbacks, so a read failure is stored here and
  // rethrown once verification returns.
  std::exception_ptr error;

  // For memory, part acts as a flag: the first refill hands out the whole view and later ones give
  // 0. For a file, finished or empty parts are skipped and at most a buffer's worth is read at
  // first + done. With parts (0,100),(200,50) this reads 100 bytes at 0, then 50 at 200, then
  // reports the end.
  bool Refill() {
    if (file == nullptr) {
      data = memory.data();
      len = part++ == 0 ? memory.size() : 0;
      pos = 0;
      return len > 0;
    }
    while (part < parts.size() && done >= parts[part].second) {
      ++part;
      done = 0;
    }
    if (part == parts.size()) return false;
    const size_t want =
        size_t(std::min<int64_t>(parts[part].second - done, int64_t(buffer.size())));
    len = file->ReadAt(parts[part].first + done, buffer.data(), want);
    data = buffer.data();
    pos = 0;
    done += int64_t(len);
    if (len == 0) part = parts.size();  // the file shrank; what is left is missing
    return len > 0;
  }
};

// read_ex callback. It returns 1 with up to n bytes of the current block, 0 at the end of all
// parts, and -1 after storing an exception from Refill.
int RangeRead(BIO* bio, char* out, size_t n, size_t* readBytes) {
  auto* src = static_cast<RangeSource*>(BIO_get_data(bio));
  *readBytes = 0;
  try {
    if (src->pos == src->len && !src->Refill()) return 0;
  } catch (...) {
    src->error = std::current_exception();
    return -1;
  }
  const size_t k = std::min(n, src->len - src->pos);
  std::memcpy(out, src->data + src->pos, k);
  src->pos += k;
  *readBytes = k;
  return 1;
}

// Only flush succeeds; every other control query, such as end-of-file or pending, answers 0.
long RangeCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int RangeCreate(BIO* bio) {
  // Without the init flag the BIO refuses reads. The RangeSource pointer is attached afterwards
  // with BIO_set_data.
  BIO_set_init(bio, 1);
  return 1;
}

CmsPtr ParseCms(std::string_view der) {
  // d2i stops at the end of the encoding, so the zero padding of a placeholder is ignored.
  const unsigned char* p = Bytes(der);
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
  if (!cms) {
    ClearErrors();
    throw EElPDFError("Invalid PKCS#7 data");
  }
  return cms;
}

// Gathers every timeStampToken unsigned attribute of every signer, in signer order. Attribute
// values that are not SEQUENCEs are skipped.
std::vector<std::string> TimestampTokens(CMS_ContentInfo* cms) {
  std::vector<std::string> tokens;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
    for (int at = -1;
         (at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, at)) >= 0;) {
      X509_ATTRIBUTE* attr = CMS_unsigned_get_attr(si, at);
      for (int v = 0; v < X509_ATTRIBUTE_count(attr); ++v) {
        ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(attr, v);
        if (t != nullptr && t->type == V_ASN1_SEQUENCE) {
          // i2d_ASN1_TYPE re-encodes the whole value including its SEQUENCE header, which gives
          // the token's complete DER.
          tokens.push_back(ToDer(static_cast<const ASN1_TYPE*>(t), i2d_ASN1_TYPE, "i2d_ASN1_TYPE"));
        }
      }
    }
  }
  return tokens;
}

// Data that ends at once (an empty writable memory BIO would report "retry" instead).
BIO* EmptyData() { return Check(BIO_new_mem_buf("", 0), "BIO_new_mem_buf"); }

void SignerAlgorithms(CMS_SignerInfo* si, const ASN1_OBJECT*& digest, const ASN1_OBJECT*& sig) {
  X509_ALGOR* digestAlgorithm = nullptr;
  X509_ALGOR* signatureAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlgorithm, &signatureAlgorithm);
  // Either output stays null when the signer lacks that algorithm identifier, and AlgorithmName
  // then shows it as "(none)".
  digest = sig = nullptr;
  if (digestAlgorithm) X509_ALGOR_get0(&digest, nullptr, nullptr, digestAlgorithm);
  if (signatureAlgorithm) X509_ALGOR_get0(&sig, nullptr, nullptr, signatureAlgorithm);
}

int SignerDigestNid(CMS_SignerInfo* si) {
  const ASN1_OBJECT *digest, *sig;
  SignerAlgorithms(si, digest, sig);
  return digest ? OBJ_obj2nid(digest) : NID_undef;
}

// The name people know an algorithm by.
std::string AlgorithmName(const ASN1_OBJECT* oid) {
  if (oid == nullptr) return "(none)";
  switch (OBJ_obj2nid(oid)) {
    case NID_ED25519:
      return "Ed25519";
    case NID_ED448:
      return "Ed448";
    case NID_shake128:
      return "SHAKE128";
    case NID_shake256:
      return "SHAKE256";
    case NID_undef:
      break;
    default:
      return OBJ_nid2ln(OBJ_obj2nid(oid));
  }
  // An OID with no known nid is written in dotted numeric form (flag 1 forbids names); 80
  // characters cut off a longer one.
  char text[80];
  OBJ_obj2txt(text, sizeof text, oid, 1);
  // SHAKE256 with its output length, as EdDSA signatures over Ed448 name it.
  if (std::string_view(text) == "2.16.840.1.101.3.4.2.18") return "SHAKE256";
  return text;
}

struct Failure {
  VerifyFailure kind = VerifyFailure::None;
  std::string detail;
  // A default Failure tests false, so `if (Failure f = ...)` can check and return in one step.
  explicit operator bool() const { return kind != VerifyFailure::None; }
};

// What the innermost queued error says about a failed check: an algorithm the library lacks,
// a structure it rejects, or otherwise the value that did not match.
Failure Classify(VerifyFailure otherwise, std::string detail) {
  // The match is by substring of the queued reason text. "unsupported algorithm" gives
  // UnsupportedAlgorithm and "decode error" gives Malformed, both with that text as the detail.
  // With no queued error the caller's kind and detail are kept. The queue is cleared in every
  // case.
  const unsigned long code = ERR_peek_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  const std::string text = reason ? reason : "";
  ClearErrors();
  if (text.find("unsupported") != std::string::npos || text.find("unknown") != std::string::npos)
    return {VerifyFailure::UnsupportedAlgorithm, text};
  if (text.find("attribute") != std::string::npos || text.find("decode") != std::string::npos)
    return {VerifyFailure::Malformed, text};
  return {otherwise, std::move(detail)};
}

// The algorithms a signer names must be ones the library verifies with: EdDSA and extendable
// digests (SHAKE) are not.
Failure CheckAlgorithms(CMS_SignerInfo* si) {
  const ASN1_OBJECT *digest, *sig;
  SignerAlgorithms(si, digest, sig);
  const int signatureNid = sig ? OBJ_obj2nid(sig) : NID_undef;
  // EdDSA is checked first, so its detail names both the signature and the digest.
  if (signatureNid == NID_ED25519 || signatureNid == NID_ED448)
    return {VerifyFailure::UnsupportedAlgorithm,
            AlgorithmName(sig) + " with " + AlgorithmName(digest)};
  bool digestKnown = false;
  if (const int nid = digest ? OBJ_obj2nid(digest) : NID_undef; nid != NID_undef) {
    // The digest is fetched by short name from the default library context. A digest that cannot
    // be fetched, or one with extendable output, counts as unsupported.
    if (EVP_MD* md = EVP_MD_fetch(nullptr, OBJ_nid2sn(nid), nullptr)) {
      digestKnown = (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) == 0;
      EVP_MD_free(md);
    }
    ClearErrors();
  }
  if (!digestKnown) return {VerifyFailure::UnsupportedAlgorithm, AlgorithmName(digest)};
  int mdNid = NID_undef, keyNid = NID_undef;
  // Besides known signature-with-digest OIDs, a bare key-algorithm OID (RSA, RSASSA-PSS, EC, DSA)
  // is accepted as the signature algorithm.
  const bool signatureKnown = OBJ_find_sigid_algs(signatureNid, &mdNid, &keyNid) == 1 ||
                              signatureNid == NID_rsaEncryption || signatureNid == NID_rsassaPss ||
                              signatureNid == NID_X9_62_id_ecPublicKey || signatureNid == NID_dsa;
  if (!signatureKnown) return {VerifyFailure::UnsupportedAlgorithm, AlgorithmName(sig)};
  return {};
}

// The signing-certificate(-v2) attribute of a signer, when it has one, must name its certificate.
Failure CheckSigningCertificate(CMS_SignerInfo* si, X509* signer) {
  // Gives null when the attribute is absent or does not decode. -3 asks for exactly one such
  // attribute with a single value, so a repeated attribute also gives null and is then reported as
  // malformed.
  auto decode = [&](int nid, auto d2i, auto free) {
    using T = std::remove_pointer_t<decltype(d2i(nullptr, nullptr, 0))>;
    std::unique_ptr<T, decltype(free)> out(nullptr, free);
    auto* seq = static_cast<ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
    if (seq == nullptr) return out;
    const unsigned char* p = ASN1_STRING_get0_data(seq);
    out.reset(d2i(nullptr, &p, ASN1_STRING_length(seq)));
    return out;
  };
  const bool hasV1 = CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificate, -1) >= 0;
  const bool hasV2 = CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, -1) >= 0;
  ClearErrors();
  if (!hasV1 && !hasV2) return {};
  auto v1 = decode(NID_id_smime_aa_signingCertificate, d2i_ESS_SIGNING_CERT, ESS_SIGNING_CERT_free);
  auto v2 = decode(NID_id_smime_aa_signingCertificateV2, d2i_ESS_SIGNING_CERT_V2,
                   ESS_SIGNING_CERT_V2_free);
  ClearErrors();
  if ((hasV1 && !v1) || (hasV2 && !v2))
    return {VerifyFailure::Malformed, "the signing-certificate attribute does not parse"};
  CertListPtr chain(Check(sk_X509_new_null(), "sk_X509_new_null"));
  Check(sk_X509_push(chain.get(), signer), "sk_X509_push");
  // The one-element chain holds just the signer. With require-signing-cert set to 1, the
  // attribute's first certificate identifier must match it.
  const bool matches = OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 1) > 0;
  if (matches) return {};
  return Classify(VerifyFailure::CertificateMismatch,
                  "the signing-certificate attribute names another certificate");
}

CertListPtr CertificateList(const std::vector<const Certificate*>& extra) {
  CertListPtr certs(Check(sk_X509_new_null(), "sk_X509_new_null"));
  for (const Certificate* c : extra)
    Check(sk_X509_push(certs.get(), c->x509.get()), "sk_X509_push");
  return certs;
}

// The signers are named only for a signature that verified.
void FinishVerification(CMS_ContentInfo* cms, CmsVerification& result) {
  // CMS_get0_signers returns a new stack, and only that stack is freed. Time-stamp tokens are
  // collected whether or not the value verified.
  if (result.valid) {
    if (STACK_OF(X509)* signers = CMS_get0_signers(cms)) {
      for (int i = 0; i < sk_X509_num(signers); ++i)
        result.signers.push_back(ossl::CertificateDer(sk_X509_value(signers, i)));
      sk_X509_free(signers);
    }
  }
  result.timestampTokens = TimestampTokens(cms);
  ClearErrors();
}

// What CMS_verify checks without a chain, one step at a time so that a failure says which step
// failed: the signers' algorithms and certificates, the digest of the content, the signature
// over the signed attributes and the certificate they name. The content is read from source
// (taken over), or from the value itself when source is null; hashed, when given, stands for the
// digest of the content instead. content, when given, receives what was read.
void VerifySigned(CMS_ContentInfo* cms, BioPtr source, const std::vector<const Certificate*>& extra,
                  const Hasher* hashed, CmsVerification& result, std::string* content = nullptr) {
  auto fail = [&](Failure f) {
    result.failure = f.kind;
    result.detail = std::move(f.detail);
  };
  // Enveloped or other content types are rejected before any signer is looked at.
  if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed)
    return fail({VerifyFailure::Malformed, "the value is not signed data"});
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  const int count = sk_CMS_SignerInfo_num(signers);
  if (count < 1) return fail({VerifyFailure::Malformed, "the value has no signer"});

  CertListPtr certs = CertificateList(extra);
  // The extra certificates join the embedded ones when signer identifiers are resolved.
  CMS_set1_signers_certs(cms, certs.get(), 0);
  ClearErrors();
  // Every signer must name supported algorithms and resolve to a certificate before any content is
  // read.
  for (int i = 0; i < count; ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
    if (Failure f = CheckAlgorithms(si)) return fail(std::move(f));
    X509* signer = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
    if (signer == nullptr)
      return fail(
          {VerifyFailure::MissingCertificate, "the signer's certificate is not in the signature"});
  }

  // The content comes from the caller's source when there is one. With a precomputed hash it comes
  // from empty data, whose digests are replaced below. Otherwise null makes CMS_dataInit read the
  // content embedded in the value, such as a token's TSTInfo.
  BIO* input = source ? source.get() : (hashed ? EmptyData() : nullptr);
  BioPtr chain(CMS_dataInit(cms, input));
  if (!chain) {
    // Only the EmptyData BIO belongs to this function; a source the caller passed is still held by
    // its BioPtr.
    if (input != nullptr && !source) BIO_free(input);
    return fail(Classify(VerifyFailure::Malformed, "the signed content cannot be read"));
  }
  if (source) source.release();  // now part of the chain
  // The caller's hash state is copied into each digest BIO of the same algorithm, so the check
  // finalizes the digest of the ranges without reading the file again. Digest BIOs of other
  // algorithms keep the digest of empty data.
  if (hashed) {
    const int nid = EVP_MD_get_type(Md(hashed->Algorithm()));
    for (BIO* b = chain.get(); (b = BIO_find_type(b, BIO_TYPE_MD)) != nullptr; b = BIO_next(b)) {
      EVP_MD_CTX* ctx = nullptr;
      BIO_get_md_ctx(b, &ctx);
      if (ctx && EVP_MD_CTX_get_type(ctx) == nid)
        Check(EVP_MD_CTX_copy_ex(ctx, hashed->State().ctx.get()), "EVP_MD_CTX_copy_ex");
    }
  } else {
    // Reading the chain to its end in 64 KiB blocks is what feeds the digest BIOs. A read error
    // (-1) ends the loop like end of data.
    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
      const int n = BIO_read(chain.get(), buffer.data(), int(buffer.size()));
      if (n <= 0) break;
      if (content) content->append(buffer.data(), size_t(n));
    }
  }

  // Every signer's digest first, so that a value whose signature fails still says whether the
  // data is as signed.
  Failure first;
  bool digestsMatch = true;
  for (int i = 0; i < count; ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
    const bool attributes = CMS_signed_get_attr_count(si) > 0;
    // The result is above 0 on a match, 0 on a mismatch and below 0 when the check could not be
    // made. Without signed attributes this call also verifies the signature.
    const int content = CMS_SignerInfo_verify_content(si, chain.get());
    if (content > 0) continue;
    digestsMatch = false;
    Failure f;
    if (!attributes) {
      // Without signed attributes the signature is over the content's digest itself.
      f = Classify(VerifyFailure::SignatureMismatch,
                   "the signature value does not match the signed bytes");
    } else if (content < 0) {
      f = Classify(VerifyFailure::Malformed,
                   "the message-digest attribute is missing or not one octet string");
    } else {
      f = {VerifyFailure::DigestMismatch,
           "the signed bytes do not have the digest the signature carries"};
    }
    // Only the first failure is kept, but the loop goes on so that digestMatches covers every
    // signer.
    if (!first) first = std::move(f);
  }
  ClearErrors();
  result.digestMatches = digestsMatch;
  if (first) return fail(std::move(first));
  // Second pass, for signers with signed attributes: first the signature over them, then the
  // signing-certificate attribute. Signers without attributes were fully checked by
  // verify_content.
  for (int i = 0; i < count; ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
    if (CMS_signed_get_attr_count(si) > 0 && CMS_SignerInfo_verify(si) <= 0)
      return fail(Classify(VerifyFailure::SignatureMismatch,
                           "the signature value does not match its signed attributes"));
    X509* signer = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
    if (Failure f = CheckSigningCertificate(si, signer)) return fail(std::move(f));
  }
  // Reached only when every signer passed every step.
  result.valid = true;
}

CmsVerification Verify(std::string_view der, BioPtr data,
                       const std::vector<const Certificate*>& extra,
                       const Hasher* hashed = nullptr) {
  // A value that is not CMS throws. Any other failure is carried in result.
  CmsPtr cms = ParseCms(der);
  CmsVerification result;
  VerifySigned(cms.get(), std::move(data), extra, hashed, result);
  ClearErrors();
  FinishVerification(cms.get(), result);
  return result;
}

CmsVerification VerifySource(std::string_view der, RangeSource& src,
                             const std::vector<const Certificate*>& extra) {
  // The method must outlive every BIO made from it; it lives until this function returns, after
  // Verify is done with the BIO.
  BioMethodPtr method(
      Check(BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0xF0, "signed data"), "BIO_meth_new"));
  Check(BIO_meth_set_read_ex(method.get(), RangeRead), "BIO_meth_set_read_ex");
  Check(BIO_meth_set_ctrl(method.get(), RangeCtrl), "BIO_meth_set_ctrl");
  Check(BIO_meth_set_create(method.get(), RangeCreate), "BIO_meth_set_create");
  BioPtr bio(Check(BIO_new(method.get()), "BIO_new"));
  BIO_set_data(bio.get(), &src);

  CmsVerification result = Verify(der, std::move(bio), extra);
  // Rethrown after OpenSSL has unwound, so an I/O error surfaces as an exception rather than as a
  // digest mismatch.
  if (src.error) std::rethrow_exception(src.error);
  return result;
}

// Digests accepted for a time-stamp's message imprint; any other nid gives nullopt.
std::optional<DigestAlgorithm> DigestOf(int nid) {
  switch (nid) {
    case NID_sha1:
      return DigestAlgorithm::SHA1;
    case NID_sha256:
      return DigestAlgorithm::SHA256;
    case NID_sha384:
      return DigestAlgorithm::SHA384;
    case NID_sha512:
      return DigestAlgorithm::SHA512;
  }
  return std::nullopt;
}

void FreeTypes(STACK_OF(ASN1_TYPE) * s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using SequencePtr = std::unique_ptr<STACK_OF(ASN1_TYPE), Free<FreeTypes>>;

// The members of a DER SEQUENCE; null when bytes are not one.
SequencePtr Members(const unsigned char* der, long length) {
  // Each member is decoded as an ASN1_TYPE, and the deleter frees the members with the stack.
  SequencePtr out(d2i_ASN1_SEQUENCE_ANY(nullptr, &der, length));
  ClearErrors();
  return out;
}

// The message imprint and time of a TSTInfo: SEQUENCE { version, policy, messageImprint
// SEQUENCE { AlgorithmIdentifier, OCTET STRING }, serialNumber, genTime, ... }.
bool ReadTstInfo(const std::string& der, int& digestNid, std::string& imprint,
                 platform::DateTime& time) {
  SequencePtr info = Members(Bytes(der), long(der.size()));
  // Only messageImprint (index 2) and genTime (index 4) are read; version, policy and serialNumber
  // are not checked.
  if (!info || sk_ASN1_TYPE_num(info.get()) < 5) return false;
  const ASN1_TYPE* mi = sk_ASN1_TYPE_value(info.get(), 2);
  const ASN1_TYPE* gen = sk_ASN1_TYPE_value(info.get(), 4);
  if (mi->type != V_ASN1_SEQUENCE || gen->type != V_ASN1_GENERALIZEDTIME) return false;
  // A SEQUENCE held in an ASN1_TYPE keeps its full encoding including the header, so it can be
  // decoded again as a sequence.
  SequencePtr parts =
      Members(ASN1_STRING_get0_data(mi->value.sequence), ASN1_STRING_length(mi->value.sequence));
  if (!parts || sk_ASN1_TYPE_num(parts.get()) != 2) return false;
  const ASN1_TYPE* algorithm = sk_ASN1_TYPE_value(parts.get(), 0);
  const ASN1_TYPE* hashed = sk_ASN1_TYPE_value(parts.get(), 1);
  if (algorithm->type != V_ASN1_SEQUENCE || hashed->type != V_ASN1_OCTET_STRING) return false;
  const unsigned char* p = ASN1_STRING_get0_data(algorithm->value.sequence);
  std::unique_ptr<X509_ALGOR, Free<X509_ALGOR_free>> algor(
      d2i_X509_ALGOR(nullptr, &p, ASN1_STRING_length(algorithm->value.sequence)));
  if (!algor) {
    ClearErrors();
    return false;
  }
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algor.get());
  digestNid = OBJ_obj2nid(oid);
  imprint.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(hashed->value.octet_string)),
                 size_t(ASN1_STRING_length(hashed->value.octet_string)));
  struct tm tm {};
  // An unreadable genTime leaves time as it was, yet the token still counts as parsed.
  if (ASN1_TIME_to_tm(gen->value.generalizedtime, &tm) == 1)
    time = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  ClearErrors();
  return true;
}

}  // namespace

// These names are the strings SignatureCheck::failure carries.
const char* VerifyFailureName(VerifyFailure failure) {
  switch (failure) {
    case VerifyFailure::None:
      return "";
    case VerifyFailure::DigestMismatch:
      return "digest mismatch";
    case VerifyFailure::SignatureMismatch:
      return "signature mismatch";
    case VerifyFailure::UnsupportedAlgorithm:
      return "unsupported algorithm";
    case VerifyFailure::Malformed:
      return "malformed structure";
    case VerifyFailure::MissingCertificate:
      return "missing certificate";
    case VerifyFailure::CertificateMismatch:
      return "certificate mismatch";
  }
  return "";
}

CmsVerification VerifyDetachedCms(std::string_view der, const platform::File& file,
                                  const ByteRanges& ranges,
                                  const std::vector<const Certificate*>& extraCertificates) {
  RangeSource src;
  src.file = &file;
  const int64_t size = file.Size();
  for (const auto& [offset, length] : ranges) {
    // Only negative values throw. An offset at or past the end gives length 0, and a length
    // running past the end is cut. With size 1000, (900, 200) becomes (900, 100), so the digest
    // covers fewer bytes and cannot match what was signed.
    if (offset < 0 || length < 0) throw EElPDFError("Invalid signature information");
    src.parts.emplace_back(offset, offset >= size ? 0 : std::min(length, size - offset));
  }
  // A 1 MiB block keeps the verifier's small reads from each becoming a file read.
  src.buffer.resize(size_t(1) << 20);
  return VerifySource(der, src, extraCertificates);
}

CmsVerification VerifyDetachedCms(std::string_view der, std::string_view data,
                                  const std::vector<const Certificate*>& extraCertificates) {
  RangeSource src;
  src.memory = data;
  return VerifySource(der, src, extraCertificates);
}

// Gives nullopt when any signer digests with another algorithm than hashed, leaving the caller to
// read the ranges itself. The parse in this block exists only for that check; Verify parses the
// value again.
std::optional<CmsVerification> VerifyDetachedCms(
    std::string_view der, const Hasher& hashed,
    const std::vector<const Certificate*>& extraCertificates) {
  {
    CmsPtr cms = ParseCms(der);
    const int nid = EVP_MD_get_type(Md(hashed.Algorithm()));
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i)
      if (SignerDigestNid(sk_CMS_SignerInfo_value(signers, i)) != nid) return std::nullopt;
  }
  return Verify(der, nullptr, extraCertificates, &hashed);
}

TimestampVerification VerifyTimestampToken(
    std::string_view der, const platform::File& file, const ByteRanges& ranges,
    const std::vector<const Certificate*>& extraCertificates) {
  CmsPtr cms = ParseCms(der);
  TimestampVerification result;
  // Only SignedData whose encapsulated content type is TSTInfo counts as a time-stamp token.
  const ASN1_OBJECT* type = OBJ_obj2nid(CMS_get0_type(cms.get())) == NID_pkcs7_signed
                                ? CMS_get0_eContentType(cms.get())
                                : nullptr;
  if (type == nullptr || OBJ_obj2nid(type) != NID_id_smime_ct_TSTInfo) {
    ClearErrors();
    result.failure = VerifyFailure::Malformed;
    result.detail = "the value is not a time-stamp token";
    return result;
  }
  std::string tstInfo;
  // The signature is checked over the TSTInfo embedded in the token, which is captured into
  // tstInfo for the imprint check.
  VerifySigned(cms.get(), nullptr, extraCertificates, nullptr, result, &tstInfo);
  FinishVerification(cms.get(), result);
  // From here on the digest that matters is the imprint of the document's bytes.
  const bool signatureValid = result.valid;
  // From here digestMatches means that the imprint matches the document's bytes, not that the
  // TSTInfo matches the token's own digest.
  result.valid = result.digestMatches = false;
  if (!signatureValid) return result;

  int digestNid = NID_undef;
  std::string imprint;
  if (!ReadTstInfo(tstInfo, digestNid, imprint, result.time)) {
    result.failure = VerifyFailure::Malformed;
    result.detail = "the time-stamp token's content does not parse";
    return result;
  }
  const std::optional<DigestAlgorithm> algorithm = DigestOf(digestNid);
  if (!algorithm) {
    result.failure = VerifyFailure::UnsupportedAlgorithm;
    result.detail = digestNid == NID_undef ? "(unknown digest)" : OBJ_nid2ln(digestNid);
    return result;
  }
  if (HashFileRanges(file, ranges, *algorithm) != imprint) {
    result.failure = VerifyFailure::DigestMismatch;
    result.detail = "the time-stamp's message imprint is not the digest of the signed bytes";
    return result;
  }
  result.valid = result.digestMatches = true;
  return result;
}

// Looks only at the first signer and knows only SHA-1 and SHA-256. Anything else, or a value that
// does not parse, gives nullopt without throwing.
std::optional<DigestAlgorithm> CmsDigestAlgorithm(std::string_view der) {
  const unsigned char* p = Bytes(der);
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
  ClearErrors();
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return std::nullopt;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (sk_CMS_SignerInfo_num(signers) < 1) return std::nullopt;
  const int nid = SignerDigestNid(sk_CMS_SignerInfo_value(signers, 0));
  if (nid == NID_sha1) return DigestAlgorithm::SHA1;
  if (nid == NID_sha256) return DigestAlgorithm::SHA256;
  return std::nullopt;
}

CmsVerification VerifyCmsContent(std::string_view der, std::string_view expectedContent,
                                 const std::vector<const Certificate*>& extraCertificates) {
  CmsPtr cms = ParseCms(der);
  CmsVerification result;
  // A value that is not SignedData returns the default, invalid result, with no signers or tokens
  // gathered.
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return result;
  CertListPtr certs = CertificateList(extraCertificates);
  BioPtr out(Check(BIO_new(BIO_s_mem()), "BIO_new"));
  // CMS_verify checks the embedded content and the signatures but not the signers' certificate
  // chains. The content it writes out must then equal expectedContent byte for byte.
  const bool verified = CMS_verify(cms.get(), certs.get(), nullptr, nullptr, out.get(),
                                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  ClearErrors();
  char* data = nullptr;
  const long n = BIO_get_mem_data(out.get(), &data);
  result.valid = verified && n >= 0 && std::string_view(data, size_t(n)) == expectedContent;
  FinishVerification(cms.get(), result);
  return result;
}

namespace {
// Raw PKCS#1 v1.5 over a digest already computed. Setting the signature digest makes EVP_PKEY_sign
// and EVP_PKEY_verify wrap the digest in its DigestInfo themselves.
PkeyCtxPtr Pkcs1Context(const Key& key, DigestAlgorithm algorithm, bool sign) {
  PkeyCtxPtr ctx(Check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr),
                       "EVP_PKEY_CTX_new_from_pkey"));
  if (sign) {
    Check(EVP_PKEY_sign_init(ctx.get()), "EVP_PKEY_sign_init");
  } else {
    Check(EVP_PKEY_verify_init(ctx.get()), "EVP_PKEY_verify_init");
  }
  Check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), "EVP_PKEY_CTX_set_rsa_padding");
  Check(EVP_PKEY_CTX_set_signature_md(ctx.get(), Md(algorithm)), "EVP_PKEY_CTX_set_signature_md");
  return ctx;
}
}  // namespace

std::string SignPkcs1Digest(const Key& key, DigestAlgorithm algorithm, std::string_view digest) {
  PkeyCtxPtr ctx = Pkcs1Context(key, algorithm, true);
  size_t n = 0;
  // Two calls, as in DigestSign: the first only sizes the buffer.
  Check(EVP_PKEY_sign(ctx.get(), nullptr, &n, Bytes(digest), digest.size()), "EVP_PKEY_sign");
  std::string out(n, '\0');
  Check(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, Bytes(digest),
                      digest.size()),
        "EVP_PKEY_sign");
  out.resize(n);
  return out;
}

std::string SignPkcs1Digest(const CertificateStore& store, DigestAlgorithm algorithm,
                            std::string_view digest) {
  const int signer = store.SigningIndex();
  if (signer < 0) throw EElPDFError("No signing certificate found");
  // An external signer receives the digest itself, after the same SHA-1/SHA-256 restriction as for
  // CMS.
  if (ExternalSigner* external = store.Signer(size_t(signer))) {
    CheckExternalDigest(algorithm);
    return external->SignDigest(algorithm, digest);
  }
  return SignPkcs1Digest(*store.PrivateKey(size_t(signer)), algorithm, digest);
}

bool VerifyPkcs1Digest(const Key& publicKey, DigestAlgorithm algorithm, std::string_view digest,
                       std::string_view signature) {
  bool valid = false;
  try {
    PkeyCtxPtr ctx = Pkcs1Context(publicKey, algorithm, false);
    valid = EVP_PKEY_verify(ctx.get(), Bytes(signature), signature.size(), Bytes(digest),
                            digest.size()) == 1;
  } catch (const ECryptoError&) {
    // Not an RSA key, or a digest of the wrong size: the signature cannot be valid.
  }
  ClearErrors();
  return valid;
}

std::string EncodeOctetString(std::string_view content) {
  OctetPtr os(Check(ASN1_OCTET_STRING_new(), "ASN1_OCTET_STRING_new"));
  Check(ASN1_OCTET_STRING_set(os.get(), Bytes(content), int(content.size())),
        "ASN1_OCTET_STRING_set");
  return ToDer(static_cast<const ASN1_OCTET_STRING*>(os.get()), i2d_ASN1_OCTET_STRING,
               "i2d_ASN1_OCTET_STRING");
}

// d2i stops at the end of the OCTET STRING, so trailing bytes are ignored. content is changed only
// when decoding succeeds.
bool TryDecodeOctetString(std::string_view der, std::string& content) {
  const unsigned char* p = Bytes(der);
  OctetPtr os(d2i_ASN1_OCTET_STRING(nullptr, &p, long(der.size())));
  if (!os) {
    ClearErrors();
    return false;
  }
  content.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(os.get())),
                 size_t(ASN1_STRING_length(os.get())));
  return true;
}

}  // namespace seal::engine
