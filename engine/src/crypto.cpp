/*
 * Wraps OpenSSL for the signing engine. Failures become ECryptoError exceptions that carry the
 * first queued reason. Certificates, keys and digest contexts are held through unique pointers
 * whose CryptoFree deleter frees the wrapped handle. File byte ranges are hashed in blocks of at
 * most 1 MiB. HashFileRangesOnce serves many prefix-plus-gap requests from a single read of the
 * file by copying a running Hasher at each gap. Certificates and keys load from PEM, DER or
 * PKCS#12 into a CertificateStore, whose entries may carry a private key or an external signer.
 */
#include "engine/crypto.h"

#include <openssl/pem.h>

#include <algorithm>
#include <optional>

#include "openssl_util.h"
#include "platform/file.h"

namespace seal::engine {

namespace ossl {

// Always throws. The message is the operation plus the first queued reason. If that code has no
// registered reason text, the formatted error string is used, and an empty queue gives "failed".
// The queue is cleared first so that later operations do not report these errors as their own.
void Fail(const char* operation) {
  // The earliest queued error is the innermost cause; later ones only add context.
  unsigned long code = ERR_peek_error();
  std::string reason;
  if (code != 0) {
    const char* text = ERR_reason_error_string(code);
    if (text != nullptr) {
      reason = text;
    } else {
      char buf[256];
      ERR_error_string_n(code, buf, sizeof buf);
      reason = buf;
    }
  } else {
    reason = "failed";
  }
  ERR_clear_error();
  throw ECryptoError(std::string(operation) + ": " + reason);
}

// Maps the engine's digest enum to OpenSSL digests. A value outside the listed cases, such as one
// cast from an integer, reaches the throw.
const EVP_MD* Md(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5:
      return EVP_md5();
    case DigestAlgorithm::SHA1:
      return EVP_sha1();
    case DigestAlgorithm::SHA256:
      return EVP_sha256();
    case DigestAlgorithm::SHA384:
      return EVP_sha384();
    case DigestAlgorithm::SHA512:
      return EVP_sha512();
  }
  throw EElPDFError("Unsupported digest algorithm");
}

}  // namespace ossl

using namespace ossl;

// Deleting the wrapper frees the OpenSSL handle through its owning smart-pointer member.
void CryptoFree::operator()(Certificate* p) const { delete p; }
void CryptoFree::operator()(Key* p) const { delete p; }
void CryptoFree::operator()(DigestState* p) const { delete p; }

namespace {
// Take ownership first, so a failed allocation still frees the object.
CertificatePtr Wrap(X509* certificate) {
  X509Ptr owner(certificate);
  return CertificatePtr(new Certificate{std::move(owner)});
}
KeyPtr Wrap(EVP_PKEY* key) {
  PkeyPtr owner(key);
  return KeyPtr(new Key{std::move(owner)});
}
// The context from EVP_MD_CTX_new goes through Check before DigestState takes ownership of it.
std::unique_ptr<DigestState, CryptoFree> NewDigestState() {
  return std::unique_ptr<DigestState, CryptoFree>(
      new DigestState{MdCtxPtr(Check(EVP_MD_CTX_new(), "EVP_MD_CTX_new"))});
}
}  // namespace

// The output size of the chosen digest, in bytes. For example, SHA256 gives 32 and SHA512 gives
// 64.
size_t DigestLength(DigestAlgorithm algorithm) { return size_t(EVP_MD_get_size(Md(algorithm))); }

Hasher::Hasher(DigestAlgorithm algorithm) : m_algorithm(algorithm), m_state(NewDigestState()) {
  Check(EVP_DigestInit_ex(m_state->ctx.get(), Md(algorithm), nullptr), "EVP_DigestInit_ex");
}

// Duplicates the in-progress context, so the copy continues from the same bytes and the two then
// diverge independently. HashFileRangesOnce depends on this to fork a running digest at each gap.
Hasher::Hasher(const Hasher& other) : m_algorithm(other.m_algorithm), m_state(NewDigestState()) {
  Check(EVP_MD_CTX_copy_ex(m_state->ctx.get(), other.m_state->ctx.get()), "EVP_MD_CTX_copy_ex");
}

void Hasher::Update(const void* data, size_t n) {
  Check(EVP_DigestUpdate(m_state->ctx.get(), data, n), "EVP_DigestUpdate");
}

// Returns the raw digest bytes, not hex. The context is reinitialised afterwards so the Hasher can
// be reused: calling Finish twice in a row gives the digest of empty input the second time.
std::string Hasher::Finish() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD_CTX* ctx = m_state->ctx.get();
  Check(EVP_DigestFinal_ex(ctx, md, &n), "EVP_DigestFinal_ex");
  Check(EVP_DigestInit_ex(ctx, Md(m_algorithm), nullptr), "EVP_DigestInit_ex");
  return std::string(reinterpret_cast<const char*>(md), n);
}

namespace {
// 1 MiB, the most read from the file per call.
constexpr size_t kBlock = size_t(1) << 20;

// The part of a range that lies inside the file.
int64_t Available(const std::pair<int64_t, int64_t>& range, int64_t size) {
  // A negative start or length throws. A start at or past the end gives 0, and otherwise the
  // length is cut at the end of the file. For example, {900, 200} in a 1000-byte file gives 100.
  if (range.first < 0 || range.second < 0) throw EElPDFError("Invalid signature information");
  if (range.first >= size) return 0;
  return std::min(range.second, size - range.first);
}
}  // namespace

// Ranges are hashed in the given order, so overlapping ranges feed their shared bytes twice. The
// first pass only totals the clipped lengths so progress can report done out of total.
std::string HashFileRanges(const platform::File& file, const ByteRanges& ranges,
                           DigestAlgorithm algorithm, const HashProgress& progress) {
  const int64_t size = file.Size();
  int64_t total = 0;
  for (const auto& r : ranges) total += Available(r, size);

  Hasher hasher(algorithm);
  // The buffer is no larger than the data needed, and at least one byte even when every range is
  // empty.
  std::vector<char> buffer(size_t(std::min<int64_t>(int64_t(kBlock), std::max<int64_t>(total, 1))));
  int64_t done = 0;
  for (const auto& r : ranges) {
    int64_t left = Available(r, size);
    int64_t offset = r.first;
    while (left > 0) {
      size_t want = size_t(std::min<int64_t>(left, int64_t(buffer.size())));
      size_t got = file.ReadAt(offset, buffer.data(), want);
      if (got == 0) break;  // the file shrank under us; hash what was there
      hasher.Update(buffer.data(), got);
      offset += int64_t(got);
      left -= int64_t(got);
      done += int64_t(got);
      if (progress) progress(done, total);
    }
  }
  return hasher.Finish();
}

std::string HashFilePrefix(const platform::File& file, int64_t n, DigestAlgorithm algorithm) {
  // A negative n hashes nothing and yields the digest of empty input.
  return HashFileRanges(file, {{0, std::max<int64_t>(n, 0)}}, algorithm);
}

// The shape of a signature ByteRange: a prefix starting at 0, then a second range starting at or
// after the prefix end. For example, {{0,100},{150,50}} passes and {{0,100},{90,10}} fails.
bool IsPrefixWithGap(const ByteRanges& ranges) {
  return ranges.size() == 2 && ranges[0].first == 0 && ranges[0].second >= 0 &&
         ranges[1].first >= ranges[0].second && ranges[1].second >= 0;
}

// Each request is a prefix plus a tail after a gap. One running Hasher per distinct algorithm
// hashes from byte 0. When the read position reaches a request's gap start, that Hasher is copied
// into the request's job, and the copy then takes only the tail bytes. The Hashers come back
// unfinished, in request order, and the caller calls Finish.
std::vector<Hasher> HashFileRangesOnce(const platform::File& file,
                                       const std::vector<RangeDigestRequest>& requests,
                                       const HashProgress& progress) {
  const int64_t size = file.Size();
  struct Job {
    int64_t gapStart, tailStart, tailEnd;  // clipped to the file as HashFileRanges clips
    std::optional<Hasher> tail;            // copied from the running digest at gapStart
  };
  std::vector<Job> jobs;
  std::vector<Hasher> running;  // one per algorithm in use
  std::vector<int64_t> runningEnd;
  std::vector<size_t> order;
  int64_t end = 0;
  for (const RangeDigestRequest& r : requests) {
    if (!IsPrefixWithGap(r.ranges)) throw EElPDFError("Invalid signature information");
    Job j;
    // The prefix starts at 0, so its clipped length is where the gap begins.
    j.gapStart = Available(r.ranges[0], size);
    j.tailStart = std::min(r.ranges[1].first, size);
    j.tailEnd = j.tailStart + Available(r.ranges[1], size);
    jobs.push_back(std::move(j));
    order.push_back(order.size());
    // The farthest byte any job needs; reading stops there.
    end = std::max({end, jobs.back().gapStart, jobs.back().tailEnd});
  }
  std::vector<size_t> algorithmOf;
  for (const RangeDigestRequest& r : requests) {
    size_t a = 0;
    while (a < running.size() && running[a].Algorithm() != r.algorithm) ++a;
    if (a == running.size()) {
      running.emplace_back(r.algorithm);
      runningEnd.push_back(0);
    }
    algorithmOf.push_back(a);
    // A running digest stops at the largest gap start among its requests, since no copy needs
    // bytes past it.
    runningEnd[a] = std::max(runningEnd[a], jobs[algorithmOf.size() - 1].gapStart);
  }
  // Ties need no stable order, since jobs with equal gap starts are copied at the same byte.
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return jobs[x].gapStart < jobs[y].gapStart; });

  std::vector<char> buffer(size_t(std::min<int64_t>(int64_t(kBlock), std::max<int64_t>(end, 1))));
  size_t next = 0;  // in order: the next request whose gap has not been reached
  // Copies each job's running digest once its gap start is at or before at. At that moment the
  // digest has taken exactly bytes [0, gapStart).
  auto snapshot = [&](int64_t at) {
    while (next < order.size() && jobs[order[next]].gapStart <= at) {
      Job& j = jobs[order[next]];
      j.tail.emplace(running[algorithmOf[order[next]]]);
      ++next;
    }
  };
  // Jobs with an empty prefix fork before any byte is read.
  snapshot(0);
  for (int64_t pos = 0; pos < end;) {
    const size_t want = size_t(std::min<int64_t>(end - pos, int64_t(buffer.size())));
    const size_t got = file.ReadAt(pos, buffer.data(), want);
    if (got == 0) break;  // the file shrank under us; hash what was there
    const int64_t blockEnd = pos + int64_t(got);
    // The running digests up to each gap in this block, copied there.
    for (int64_t at = pos; at < blockEnd;) {
      const int64_t stop =
          next < order.size() ? std::min(blockEnd, jobs[order[next]].gapStart) : blockEnd;
      for (size_t a = 0; a < running.size(); ++a) {
        const int64_t upTo = std::min(stop, runningEnd[a]);
        if (upTo > at) running[a].Update(buffer.data() + (at - pos), size_t(upTo - at));
      }
      at = stop;
      snapshot(at);
    }
    // Then what each copy covers after its gap.
    for (Job& j : jobs) {
      if (!j.tail) continue;
      const int64_t from = std::max(pos, j.tailStart), to = std::min(blockEnd, j.tailEnd);
      if (to > from) j.tail->Update(buffer.data() + (from - pos), size_t(to - from));
    }
    pos = blockEnd;
    if (progress) progress(pos, end);
  }
  // Every gap start is at most end, so after this call every job holds a copy even if reading
  // stopped early.
  snapshot(end);
  std::vector<Hasher> out;
  for (Job& j : jobs) out.push_back(std::move(*j.tail));
  return out;
}

namespace {
// Any "-----BEGIN" marker anywhere in the bytes selects the PEM path.
bool IsPem(std::string_view bytes) { return bytes.find("-----BEGIN") != std::string_view::npos; }

// The BIO reads the caller's bytes in place, so they must outlive it.
BioPtr MemoryBio(std::string_view bytes) {
  return BioPtr(Check(BIO_new_mem_buf(bytes.data(), int(bytes.size())), "BIO_new_mem_buf"));
}
}  // namespace

CertificatePtr LoadCertificate(std::string_view bytes) {
  // Never empty: LoadCertificates throws instead of returning no certificates.
  auto all = LoadCertificates(bytes);
  return std::move(all.front());
}

std::vector<CertificatePtr> LoadCertificates(std::string_view bytes) {
  std::vector<CertificatePtr> out;
  if (IsPem(bytes)) {
    BioPtr bio = MemoryBio(bytes);
    // Reads consecutive PEM certificate blocks until none is left.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      out.push_back(Wrap(cert));
    }
    // Reading stops with an end-of-data error after the last block.
    if (out.empty()) Fail("PEM_read_bio_X509");
    // Clears the end-of-data error left after a successful read.
    ClearErrors();
  } else {
    const unsigned char* p = Bytes(bytes);
    // DER input yields one certificate only; bytes after it are not examined.
    out.push_back(Wrap(Check(d2i_X509(nullptr, &p, long(bytes.size())), "d2i_X509")));
  }
  return out;
}

// The decoder tries the formats it knows for a key pair. A passphrase is set only when one is
// given.
KeyPtr LoadPrivateKey(std::string_view bytes, const std::string& password) {
  EVP_PKEY* key = nullptr;
  DecoderCtxPtr ctx(Check(OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr,
                                                        EVP_PKEY_KEYPAIR, nullptr, nullptr),
                          "OSSL_DECODER_CTX_new_for_pkey"));
  if (!password.empty()) {
    Check(OSSL_DECODER_CTX_set_passphrase(ctx.get(), Bytes(password), password.size()),
          "OSSL_DECODER_CTX_set_passphrase");
  }
  const unsigned char* data = Bytes(bytes);
  size_t length = bytes.size();
  Check(OSSL_DECODER_from_data(ctx.get(), &data, &length), "OSSL_DECODER_from_data");
  // Decoders that were tried and did not match leave their complaints behind.
  ClearErrors();
  // A decode that reports success may still leave key null, so key is checked as well.
  return Wrap(Check(key, "OSSL_DECODER_from_data"));
}

std::string CertificateDer(const Certificate& certificate) {
  return ossl::CertificateDer(certificate.x509.get());
}

KeyPtr CertificatePublicKey(const Certificate& certificate) {
  // X509_get_pubkey returns a new reference, owned here by the returned KeyPtr.
  return Wrap(Check(X509_get_pubkey(certificate.x509.get()), "X509_get_pubkey"));
}

// For example, an RSA-2048 key gives 2048.
int KeyBits(const Key& key) {
  return Check(EVP_PKEY_get_bits(key.pkey.get()), "EVP_PKEY_get_bits");
}

// Prefers the provider's type name, then the short name of the base id, then "(unknown)".
std::string KeyAlgorithm(const Key& key) {
  if (const char* name = EVP_PKEY_get0_type_name(key.pkey.get())) return name;
  const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(key.pkey.get()));
  return name ? name : "(unknown)";
}

// A certificate with neither key nor signer, such as an issuer in a chain.
void CertificateStore::Add(CertificatePtr certificate) {
  m_entries.push_back({std::move(certificate), nullptr, nullptr});
}

void CertificateStore::Add(CertificatePtr certificate, std::shared_ptr<ExternalSigner> signer) {
  // An external signer is accepted only for an RSA certificate. A null signer is accepted for any
  // certificate.
  if (signer && EVP_PKEY_get_base_id(X509_get0_pubkey(certificate->x509.get())) != EVP_PKEY_RSA)
    throw EElPDFError("Unsupported key algorithm");
  m_entries.push_back({std::move(certificate), nullptr, std::move(signer)});
}

void CertificateStore::Add(CertificatePtr certificate, KeyPtr key) {
  // A given key must match the certificate's public key; a null key is stored as none.
  if (key) {
    Check(X509_check_private_key(certificate->x509.get(), key->pkey.get()),
          "X509_check_private_key");
  }
  m_entries.push_back({std::move(certificate), std::move(key), nullptr});
}

// Attaches the key to the first entry whose certificate it matches, replacing any key that entry
// had. Failed checks leave queued errors, which are cleared before the throw.
void CertificateStore::SetPrivateKey(KeyPtr key) {
  for (auto& e : m_entries) {
    if (X509_check_private_key(e.certificate->x509.get(), key->pkey.get()) == 1) {
      e.key = std::move(key);
      return;
    }
  }
  ClearErrors();
  throw ECryptoError("X509_check_private_key: key values mismatch");
}

void CertificateStore::LoadPkcs12(std::string_view bytes, const std::string& password) {
  BioPtr bio = MemoryBio(bytes);
  Pkcs12Ptr p12(Check(d2i_PKCS12_bio(bio.get(), nullptr), "d2i_PKCS12_bio"));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  Check(PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &ca), "PKCS12_parse");
  KeyPtr keyOwner = key ? Wrap(key) : nullptr;
  CertificatePtr certOwner = cert ? Wrap(cert) : nullptr;
  CertStackPtr caOwner(ca);
  // The leaf certificate and its key go in first, so SigningIndex finds them before the CA
  // certificates.
  if (certOwner) Add(std::move(certOwner), std::move(keyOwner));
  while (ca != nullptr && sk_X509_num(ca) > 0) Add(Wrap(sk_X509_shift(ca)));
}

// Index of the first entry that has a key or an external signer, or -1 if none does.
int CertificateStore::SigningIndex() const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].key || m_entries[i].signer) return int(i);
  }
  return -1;
}

}  // namespace seal::engine
