// Certificate names and trust chains through OpenSSL's X.509 store.
#include "engine/certificate.h"

#include <openssl/x509_vfy.h>

#include <cstdint>

#include "openssl_util.h"

namespace seal::engine {

namespace {

using namespace ossl;

using StorePtr = std::unique_ptr<X509_STORE, Free<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Free<X509_STORE_CTX_free>>;

// Prints the whole distinguished name into a memory BIO in RFC 2253 form. Clearing
// ASN1_STRFLGS_ESC_MSB leaves bytes above 0x7F as they are instead of escaping them, so UTF-8
// names stay readable. A name that prints nothing gives an empty string.
std::string NameText(const X509_NAME* name) {
  BioPtr bio(Check(BIO_new(BIO_s_mem()), "BIO_new"));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, size_t(n)) : std::string();
}

// Only the first commonName entry is used. A name without one, or an entry that cannot be
// converted to UTF-8, gives an empty string, and the conversion error is dropped from the queue.
std::string CommonName(const X509_NAME* name) {
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) {
    ClearErrors();
    return {};
  }
  // ASN1_STRING_to_UTF8 allocated this buffer, so it is copied into the string and then released
  // with OPENSSL_free.
  std::string out(reinterpret_cast<char*>(utf8), size_t(n));
  OPENSSL_free(utf8);
  return out;
}

// A null or unreadable time leaves the default DateTime. struct tm counts years from 1900 and
// months from 0, hence the +1900 and +1; tm_mon 0 becomes month 1.
platform::DateTime Time(const ASN1_TIME* t) {
  platform::DateTime d;
  struct tm tm {};
  if (t && ASN1_TIME_to_tm(t, &tm) == 1)
    d = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return d;
}

// Seconds on a rough scale (every month 31 days): only for comparing with slack.
int64_t Seconds(const platform::DateTime& t) {
  // Consecutive days differ by 86400. Because every month counts as 31 days, day 30 of a 30-day
  // month and day 1 of the next come out two days apart. Only ordering and comparisons with slack
  // stay meaningful.
  return ((((int64_t(t.year) * 12 + t.month) * 31 + t.day) * 24 + t.hour) * 60 + t.minute) * 60 +
         t.second;
}

// Signing times are local times whose offset may be lost; any offset is within 14 hours.
constexpr int64_t kZoneSlack = 14 * 3600;

// Unlike a throwing parse, a value that is not CMS gives null and its decode error is dropped.
// Callers can then treat it as carrying nothing.
CmsPtr Parse(std::string_view der) {
  const unsigned char* p = Bytes(der);
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
  if (!cms) ClearErrors();
  return cms;
}

}  // namespace

CertificateInfo DescribeCertificate(std::string_view der) {
  return DescribeCertificate(*LoadCertificate(der));
}

CertificateInfo DescribeCertificate(const Certificate& certificate) {
  const X509* cert = certificate.x509.get();
  CertificateInfo info;
  info.subject = NameText(X509_get_subject_name(cert));
  info.issuer = NameText(X509_get_issuer_name(cert));
  info.commonName = CommonName(X509_get_subject_name(cert));
  // The serial is written as uppercase hex of its content bytes, high nibble first and two digits
  // per byte; bytes 0x01 0xAB give "01AB".
  if (const ASN1_INTEGER* serial = X509_get0_serialNumber(cert)) {
    for (int i = 0; i < serial->length; ++i) {
      static const char kHex[] = "0123456789ABCDEF";
      info.serial += kHex[serial->data[i] >> 4];
      info.serial += kHex[serial->data[i] & 15];
    }
  }
  info.notBefore = Time(X509_get0_notBefore(cert));
  info.notAfter = Time(X509_get0_notAfter(cert));
  // This is measured against the current clock, not the signing time: -1 before notBefore, 1 after
  // notAfter. Otherwise now keeps its initial value. A time that cannot be compared returns 0 from
  // X509_cmp_current_time and takes neither branch.
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) > 0) {
    info.now = -1;
  } else if (X509_cmp_current_time(X509_get0_notAfter(cert)) < 0) {
    info.now = 1;
  }
  ClearErrors();
  return info;
}

// The slack applies on both sides, so a time that lost its zone offset is not pushed out of the
// period by those hours. A time 10 hours before notBefore gives 0, while one 15 hours before gives
// -1.
int CompareValidity(const CertificateInfo& info, const platform::DateTime& at) {
  if (Seconds(at) + kZoneSlack < Seconds(info.notBefore)) return -1;
  if (Seconds(info.notAfter) + kZoneSlack < Seconds(at)) return 1;
  return 0;
}

// Only the first signer is used, and its certificate is looked for only among those the value
// carries itself. The result is empty when the value does not parse, has no signer, or carries no
// matching certificate.
std::string CmsSignerCertificate(std::string_view cmsDer) {
  CmsPtr cms = Parse(cmsDer);
  if (!cms) return {};
  // Matches each signer to a certificate the value carries.
  CMS_set1_signers_certs(cms.get(), nullptr, 0);
  ClearErrors();
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (sk_CMS_SignerInfo_num(signers) < 1) return {};
  X509* cert = nullptr;
  CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, &cert, nullptr, nullptr);
  return cert ? ossl::CertificateDer(cert) : std::string();
}

std::vector<std::string> CmsCertificates(std::string_view cmsDer) {
  std::vector<std::string> out;
  CmsPtr cms = Parse(cmsDer);
  if (!cms) return out;
  // CMS_get1_certs gives null when the value embeds no certificates, which the loop condition
  // handles by returning an empty list.
  CertStackPtr certs(CMS_get1_certs(cms.get()));
  ClearErrors();
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i)
    out.push_back(ossl::CertificateDer(sk_X509_value(certs.get(), i)));
  return out;
}

// Compares only the first signer's messageDigest attribute with a fresh hash of the ranges; the
// signature itself is never checked here. A digest other than SHA-1 or SHA-256, a missing
// attribute, or a first attribute value that is not an octet string gives false.
bool CmsDigestMatches(std::string_view cmsDer, const platform::File& file,
                      const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  CmsPtr cms = Parse(cmsDer);
  if (!cms) return false;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (sk_CMS_SignerInfo_num(signers) < 1) return false;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlgorithm, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  if (digestAlgorithm) X509_ALGOR_get0(&oid, nullptr, nullptr, digestAlgorithm);
  const int nid = oid ? OBJ_obj2nid(oid) : NID_undef;
  DigestAlgorithm algorithm;
  if (nid == NID_sha1) {
    algorithm = DigestAlgorithm::SHA1;
  } else if (nid == NID_sha256) {
    algorithm = DigestAlgorithm::SHA256;
  } else {
    return false;
  }
  const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1);
  if (at < 0) return false;
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0);
  if (!value || value->type != V_ASN1_OCTET_STRING) return false;
  const ASN1_OCTET_STRING* carried = value->value.octet_string;
  const std::string expected(reinterpret_cast<const char*>(ASN1_STRING_get0_data(carried)),
                             size_t(ASN1_STRING_length(carried)));
  return HashFileRanges(file, ranges, algorithm) == expected;
}

// Any value outside the named cases also ends as "not checked".
const char* TrustStatusName(TrustStatus status) {
  switch (status) {
    case TrustStatus::Trusted:
      return "trusted";
    case TrustStatus::Untrusted:
      return "untrusted";
    case TrustStatus::NotChecked:
      break;
  }
  return "not checked";
}

TrustResult CheckTrust(std::string_view certificateDer,
                       const std::vector<std::string>& intermediatesDer,
                       const TrustAnchors& anchors) {
  TrustResult r;
  // With no anchors the default TrustResult is returned unchanged, so trust stays unchecked.
  // Otherwise a fresh store is built on each call from the files, the directories and, when asked,
  // the platform default paths.
  if (anchors.Empty()) return r;
  StorePtr store(Check(X509_STORE_new(), "X509_STORE_new"));
  for (const std::string& file : anchors.files)
    Check(X509_STORE_load_file(store.get(), file.c_str()), "X509_STORE_load_file");
  for (const std::string& dir : anchors.dirs)
    Check(X509_STORE_load_path(store.get(), dir.c_str()), "X509_STORE_load_path");
  if (anchors.system)
    Check(X509_STORE_set_default_paths(store.get()), "X509_STORE_set_default_paths");

  CertificatePtr cert = LoadCertificate(certificateDer);
  CertStackPtr chain(Check(sk_X509_new_null(), "sk_X509_new_null"));
  // Intermediates only help the chain reach an anchor; they are not trusted themselves. One that
  // fails to load is skipped rather than failing the whole check.
  for (const std::string& der : intermediatesDer) {
    try {
      CertificatePtr c = LoadCertificate(der);
      Check(sk_X509_push(chain.get(), c->x509.get()), "sk_X509_push");
      // Once the push has succeeded the stack holds the X509, so the wrapper gives up its
      // reference. Releasing it before the push could leak it if the push failed.
      c->x509.release();
    } catch (const ECryptoError&) {
      // A certificate of the signature that does not parse cannot help the chain.
    }
  }
  StoreCtxPtr ctx(Check(X509_STORE_CTX_new(), "X509_STORE_CTX_new"));
  Check(X509_STORE_CTX_init(ctx.get(), store.get(), cert->x509.get(), chain.get()),
        "X509_STORE_CTX_init");
  // X509_verify_cert builds the chain from the leaf to an anchor and, by default, also checks
  // validity times against the current clock. On failure the reason text comes from the context's
  // error code.
  if (X509_verify_cert(ctx.get()) == 1) {
    r.status = TrustStatus::Trusted;
  } else {
    r.status = TrustStatus::Untrusted;
    r.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  }
  ClearErrors();
  return r;
}

}  // namespace seal::engine
