// Detached CMS signatures and raw RSA signatures.
#include <openssl/ess.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/crypto.h"
#include "openssl_util.h"
#include "platform/file.h"

namespace seal::engine {

using namespace ossl;

namespace {

// DER length octets.
std::string DerLength(size_t n) {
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
    members.push_back(ToDer(Check(CMS_signed_get_attr(si, i), "CMS_signed_get_attr"),
                            i2d_X509_ATTRIBUTE, "i2d_X509_ATTRIBUTE"));
  }
  std::sort(members.begin(), members.end(), [](const std::string& a, const std::string& b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  size_t total = 0;
  for (const auto& m : members) total += m.size();
  std::string out(1, '\x31');
  out.append(DerLength(total));
  for (const auto& m : members) out.append(m);
  return out;
}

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
  if (algorithm != DigestAlgorithm::SHA1 && algorithm != DigestAlgorithm::SHA256)
    throw EElPDFError("Unsupported digest algorithm");
}

}  // namespace

std::string SignDetachedCms(const CertificateStore& store, DigestAlgorithm algorithm,
                            std::string_view digest, const TimestampFunction& timestamp,
                            bool signingCertificateV2) {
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
  CMS_SignerInfo* si = Check(
      CMS_add1_signer(cms.get(), cert, key, Md(algorithm), flags | CMS_NOCERTS), "CMS_add1_signer");
  for (size_t i = 0; i < store.Count(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      seen = X509_cmp(store.Certificate(i).x509.get(), store.Certificate(j).x509.get()) == 0;
    }
    if (!seen) Check(CMS_add1_cert(cms.get(), store.Certificate(i).x509.get()), "CMS_add1_cert");
  }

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
  const std::string value =
      external != nullptr
          ? external->SignDigest(algorithm, Digest(algorithm, SignedAttributesDer(si)))
          : DigestSign(key, algorithm, SignedAttributesDer(si));
  Check(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(), int(value.size())),
        "ASN1_STRING_set");

  if (timestamp) {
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
  ByteRanges parts;  // clamped to the file
  size_t part = 0;
  int64_t done = 0;  // bytes of the current part already handed out
  std::vector<char> buffer;
  const char* data = nullptr;
  size_t pos = 0, len = 0;
  std::exception_ptr error;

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

long RangeCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int RangeCreate(BIO* bio) {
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
          tokens.push_back(ToDer(static_cast<const ASN1_TYPE*>(t), i2d_ASN1_TYPE, "i2d_ASN1_TYPE"));
        }
      }
    }
  }
  return tokens;
}

// Data that ends at once (an empty writable memory BIO would report "retry" instead).
BIO* EmptyData() { return Check(BIO_new_mem_buf("", 0), "BIO_new_mem_buf"); }

int SignerDigestNid(CMS_SignerInfo* si) {
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlgorithm, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  if (digestAlgorithm) X509_ALGOR_get0(&oid, nullptr, nullptr, digestAlgorithm);
  return oid ? OBJ_obj2nid(oid) : NID_undef;
}

// The content check CMS_verify makes, with each digest of the data taken from hashed instead of
// read: the digests CMS_dataInit prepares are replaced by the state of hashed.
bool ContentMatches(CMS_ContentInfo* cms, const Hasher& hashed) {
  BioPtr empty(EmptyData());
  BioPtr chain(CMS_dataInit(cms, empty.get()));
  if (!chain) return false;
  empty.release();  // now part of the chain
  const int nid = EVP_MD_get_type(Md(hashed.Algorithm()));
  for (BIO* b = chain.get(); (b = BIO_find_type(b, BIO_TYPE_MD)) != nullptr; b = BIO_next(b)) {
    EVP_MD_CTX* ctx = nullptr;
    BIO_get_md_ctx(b, &ctx);
    if (ctx && EVP_MD_CTX_get_type(ctx) == nid)
      Check(EVP_MD_CTX_copy_ex(ctx, hashed.State().ctx.get()), "EVP_MD_CTX_copy_ex");
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i)
    if (CMS_SignerInfo_verify_content(sk_CMS_SignerInfo_value(signers, i), chain.get()) <= 0)
      return false;
  return true;
}

// data is read and hashed unless hashed holds its digest state already.
CertListPtr CertificateList(const std::vector<const Certificate*>& extra) {
  CertListPtr certs(Check(sk_X509_new_null(), "sk_X509_new_null"));
  for (const Certificate* c : extra)
    Check(sk_X509_push(certs.get(), c->x509.get()), "sk_X509_push");
  return certs;
}

// The signers are named only for a signature that verified.
void FinishVerification(CMS_ContentInfo* cms, CmsVerification& result) {
  if (result.valid) {
    if (STACK_OF(X509)* signers = CMS_get0_signers(cms)) {
      for (int i = 0; i < sk_X509_num(signers); ++i)
        result.signers.push_back(ossl::CertificateDer(sk_X509_value(signers, i)));
      sk_X509_free(signers);
    }
  }
  result.timestampTokens = TimestampTokens(cms);
}

CmsVerification Verify(std::string_view der, BIO* data,
                       const std::vector<const Certificate*>& extra,
                       const Hasher* hashed = nullptr) {
  CmsPtr cms = ParseCms(der);
  CmsVerification result;
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return result;

  CertListPtr certs = CertificateList(extra);

  // Also checks that a message-digest attribute is one OCTET STRING equal to the data's digest.
  unsigned flags = CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_DETACHED;
  if (hashed) flags |= CMS_NO_CONTENT_VERIFY;
  result.valid = CMS_verify(cms.get(), certs.get(), nullptr, data, nullptr, flags) == 1;
  if (result.valid && hashed) result.valid = ContentMatches(cms.get(), *hashed);
  ClearErrors();
  FinishVerification(cms.get(), result);
  return result;
}

CmsVerification VerifySource(std::string_view der, RangeSource& src,
                             const std::vector<const Certificate*>& extra) {
  BioMethodPtr method(
      Check(BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0xF0, "signed data"), "BIO_meth_new"));
  Check(BIO_meth_set_read_ex(method.get(), RangeRead), "BIO_meth_set_read_ex");
  Check(BIO_meth_set_ctrl(method.get(), RangeCtrl), "BIO_meth_set_ctrl");
  Check(BIO_meth_set_create(method.get(), RangeCreate), "BIO_meth_set_create");
  BioPtr bio(Check(BIO_new(method.get()), "BIO_new"));
  BIO_set_data(bio.get(), &src);

  CmsVerification result = Verify(der, bio.get(), extra);
  if (src.error) std::rethrow_exception(src.error);
  return result;
}

}  // namespace

CmsVerification VerifyDetachedCms(std::string_view der, const platform::File& file,
                                  const ByteRanges& ranges,
                                  const std::vector<const Certificate*>& extraCertificates) {
  RangeSource src;
  src.file = &file;
  const int64_t size = file.Size();
  for (const auto& [offset, length] : ranges) {
    if (offset < 0 || length < 0) throw EElPDFError("Invalid signature information");
    src.parts.emplace_back(offset, offset >= size ? 0 : std::min(length, size - offset));
  }
  src.buffer.resize(size_t(1) << 20);
  return VerifySource(der, src, extraCertificates);
}

CmsVerification VerifyDetachedCms(std::string_view der, std::string_view data,
                                  const std::vector<const Certificate*>& extraCertificates) {
  RangeSource src;
  src.memory = data;
  return VerifySource(der, src, extraCertificates);
}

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
  BioPtr empty(EmptyData());
  return Verify(der, empty.get(), extraCertificates, &hashed);
}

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
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return result;
  CertListPtr certs = CertificateList(extraCertificates);
  BioPtr out(Check(BIO_new(BIO_s_mem()), "BIO_new"));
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
