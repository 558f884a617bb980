// Signing a new PDF signature inside the update before the update goes to the file: the byte
// ranges, the certification digests and the signature value are written over their
// placeholders at the positions the writer recorded, the digest covering the file's bytes and
// the update's. An interrupted or failed signing therefore writes nothing at all.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "platform/file.h"
#include "sig_internal.h"

namespace seal::engine {

namespace {

[[noreturn]] void InternalError(int step) {
  char where[64];
  std::snprintf(where, sizeof where, "ElPDFDocument.InsertActualSignatureInformation.%d", step);
  throw EElPDFError(FormatText("Internal error %s", std::string(where)));
}

// "[n n ...]" as a PDF array of integers.
std::string IntArray(std::initializer_list<int64_t> values) {
  std::string out = "[";
  for (int64_t v : values) {
    if (out.size() > 1) out += ' ';
    out += std::to_string(v);
  }
  out += ']';
  return out;
}

// Where a written placeholder sits inside the update's bytes.
size_t OffsetIn(const TPDFUpdate& update, const TPDFObject& placeholder) {
  const int64_t at = placeholder.WrittenAt();
  if (at < update.at || at + placeholder.WrittenLength() > update.End()) InternalError(1);
  return size_t(at - update.at);
}

// Text over a placeholder and the spaces after it, padded with spaces.
void Patch(TPDFUpdate& update, const TPDFObject& placeholder, std::string text) {
  const std::string& trail = placeholder.Trail();
  const size_t width =
      size_t(placeholder.WrittenLength()) + std::min(trail.find_first_not_of(' '), trail.size());
  if (text.size() > width) InternalError(1);
  text.resize(width, ' ');
  update.bytes.replace(OffsetIn(update, placeholder), width, text);
}

// Hashes [0, n) of the file in large blocks.
void HashFileStart(Hasher& hasher, const platform::File& file, int64_t n,
                   const std::function<void(int64_t, int64_t)>& progress) {
  std::vector<char> block(size_t(std::min<int64_t>(std::max<int64_t>(n, 1), 1 << 20)));
  for (int64_t at = 0; at < n;) {
    const size_t want = size_t(std::min<int64_t>(n - at, int64_t(block.size())));
    const size_t got = file.ReadAt(at, block.data(), want);
    if (got == 0) InternalError(1);
    hasher.Update(block.data(), got);
    at += int64_t(got);
    if (progress) progress(at, n);
  }
}

}  // namespace

void TElPDFDocument::SignUpdate(TPDFUpdate& update) {
  const sig::PendingSignature& p = *m_pendingSignature;
  if (!p.handler || !p.contents || !p.byteRange)
    throw EElPDFError("Security handler is not assigned");

  const size_t contentsAt = OffsetIn(update, *p.contents);
  const size_t contentsLength = size_t(p.contents->WrittenLength());
  if (!sig::IsHexString(std::string_view(update.bytes).substr(contentsAt, contentsLength)))
    InternalError(3);
  const int64_t start = update.at + int64_t(contentsAt);
  const int64_t end = start + int64_t(contentsLength);
  const int64_t size = update.End();
  Patch(update, *p.byteRange, IntArray({0, start, end, size - end}));

  // A certification keeps the digest of the catalog as written in this update.
  if (!p.references.empty()) {
    TPDFIndirect* catalog = sig::CatalogObject(m_file);
    if (!catalog) throw EElPDFError("Invalid ROOT entry");
    std::string digest = HexLower(sig::ReferenceDigest(*catalog, DigestAlgorithm::MD5));
    digest.insert(digest.begin(), '<');
    digest.push_back('>');
    for (const sig::PendingSignature::Reference& r : p.references) {
      Patch(update, *r.digestValue, digest);
      Patch(update, *r.digestLocation,
            IntArray({r.digestValue->WrittenAt(), int64_t(digest.size())}));
    }
  }

  Hasher hasher(p.handler->SigningDigest());
  HashFileStart(hasher, m_file.Stream(), update.at, onDigestProgress);
  hasher.Update(std::string_view(update.bytes).substr(0, contentsAt));
  hasher.Update(std::string_view(update.bytes).substr(contentsAt + contentsLength));
  const std::string digest = hasher.Finish();
  if (onSaveStep) onSaveStep(SaveStep::Digested);

  const size_t room = p.contents->Bytes().size();
  std::string value = p.handler->SignDigest(digest);
  if (value.size() > room) InternalError(2);
  value.resize(room, '\0');
  const std::string hex = HexUpper(value);
  if (hex.size() != contentsLength - 2) InternalError(3);
  update.bytes.replace(contentsAt + 1, hex.size(), hex);
  if (onSaveStep) onSaveStep(SaveStep::Signed);
}

}  // namespace seal::engine
