// Signing after the update is in the file: the byte ranges, the certification digests and the
// signature value are written over their placeholders in place.
#include <algorithm>
#include <cstdio>
#include <initializer_list>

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

// Text over a placeholder of width bytes, padded with spaces; false when it does not fit.
bool Patch(platform::File& file, int64_t at, size_t width, std::string text) {
  if (text.size() > width) return false;
  text.resize(width, ' ');
  file.WriteAt(at, text.data(), text.size());
  return true;
}

// Width of a placeholder value together with the spaces written after it.
size_t RoomOf(std::string_view bytes, sig::Span value) {
  size_t e = value.end;
  while (e < bytes.size() && bytes[e] == ' ') ++e;
  return e - value.begin;
}

// The certification references: each DigestValue gets the digest of its Data object and each
// DigestLocation the place and length of that digest string.
void FillReferences(TPDFFile& pdf, platform::File& file, int64_t at, std::string_view bytes,
                    sig::Span references) {
  std::vector<sig::Span> items;
  if (!sig::ArrayItems(bytes, references.begin, items)) InternalError(1);
  TPDFIndirect* catalog = sig::CatalogObject(pdf);
  if (!catalog) throw EElPDFError("Invalid ROOT entry");
  std::string text = "<";
  text += HexLower(sig::ReferenceDigest(*catalog, DigestAlgorithm::MD5));
  text += '>';
  std::vector<sig::DictEntry> entries;
  for (const sig::Span& item : items) {
    if (!sig::DictEntries(bytes, item.begin, entries)) InternalError(1);
    sig::Span value = sig::FindKey(entries, "DigestValue");
    sig::Span location = sig::FindKey(entries, "DigestLocation");
    if (!value.Found() || !location.Found()) InternalError(1);
    const int64_t valueAt = at + int64_t(value.begin);
    if (!Patch(file, valueAt, value.end - value.begin, text) ||
        !Patch(file, at + int64_t(location.begin), RoomOf(bytes, location),
               IntArray({valueAt, int64_t(text.size())})))
      InternalError(1);
  }
}

}  // namespace

void TElPDFDocument::InsertActualSignatureInformation(TElPDFSignature& entry) {
  auto* handler = dynamic_cast<TElPDFPublicKeySecurityHandler*>(entry.handler);
  TPDFIndirect* obj = entry.signatureIndirect;
  if (!handler || !obj) throw EElPDFError("Security handler is not assigned");
  platform::File& file = m_file.Stream();

  // A signature that cannot be completed must not stay behind half-made: the file goes back
  // to what it was before this close.
  const int64_t before = m_file.UpdateStart();
  try {
    int64_t at = obj->WrittenAt();
    sig::ObjectBytes ob;
    bool found = at >= 0 && sig::ReadIndirectObject(file, at, obj->Number(), obj->Generation(), ob);
    if (!found) {
      at = sig::FindObjectHeader(file, std::max<int64_t>(before, 0), file.Size(), obj->Number(),
                                 obj->Generation());
      found = at >= 0 && sig::ReadIndirectObject(file, at, obj->Number(), obj->Generation(), ob);
    }
    std::vector<sig::DictEntry> entries;
    if (!found || !sig::DictEntries(ob.bytes, ob.valueAt, entries)) InternalError(1);
    const std::string_view bytes = ob.bytes;
    const sig::Span contents = sig::FindKey(entries, "Contents");
    const sig::Span range = sig::FindKey(entries, "ByteRange");
    if (!range.Found() || range.end - range.begin != 46) InternalError(1);
    if (!contents.Found() || bytes[contents.begin] != '<' || bytes[contents.end - 1] != '>' ||
        bytes.compare(contents.begin, 2, "<<") == 0)
      InternalError(3);

    const int64_t start = at + int64_t(contents.begin);
    const int64_t end = at + int64_t(contents.end);
    const int64_t size = file.Size();
    const ByteRanges ranges = {{0, start}, {end, size - end}};
    if (!Patch(file, at + int64_t(range.begin), 46, IntArray({0, start, end, size - end})))
      InternalError(1);

    if (entry.certificationLevel == 1) {
      const sig::Span references = sig::FindKey(entries, "Reference");
      if (!references.Found()) InternalError(1);
      FillReferences(m_file, file, at, bytes, references);
    }

    const size_t room =
        entry.contentsString ? entry.contentsString->Bytes().size() : size_t(end - start - 2) / 2;
    std::string value = handler->Sign(file, ranges);
    if (value.size() > room) InternalError(2);
    value.resize(room, '\0');
    const std::string hex = HexUpper(value);
    if (int64_t(hex.size()) != end - start - 2) InternalError(3);
    file.WriteAt(start + 1, hex.data(), hex.size());
    file.Sync();

    entry.byteRanges = ranges;
    entry.contents = std::move(value);
  } catch (...) {
    if (before >= 0 && before <= file.Size()) {
      file.Truncate(before);
      file.Sync();
    }
    throw;
  }
}

}  // namespace seal::engine
