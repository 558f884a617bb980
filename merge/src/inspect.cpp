// What a document carries, for the command line: signatures with the engine's whole verdict,
// every seal on every page with the verdict on its record, and where each revision ends.
#include "merge/inspect.h"

#include <algorithm>
#include <map>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/pdf_history.h"
#include "engine/signature.h"
#include "merge/seal_description.h"
#include "platform/file.h"
#include "seal_check.h"

namespace seal::merge {
namespace {

using engine::TPDFDictionary;
using engine::TPDFFile;
using engine::TPDFIndirect;

// Offsets just after every "%%EOF" line of the file, found in one pass.
std::vector<int64_t> EofEnds(const TPDFFile& file, int64_t fileSize) {
  // Reads 1 MiB blocks. The last four bytes of each chunk carry over, so a five-byte marker split
  // across blocks is still found, but a marker already found cannot fit again in the carry.
  const std::string marker = "%%EOF";
  std::vector<int64_t> ends;
  std::string carry;
  int64_t pos = 0;  // file offset of chunk[carry.size()]
  while (pos < fileSize) {
    const std::string block = file.ReadBytes(pos, size_t(1) << 20);
    if (block.empty()) break;
    const std::string chunk = carry + block;
    const int64_t base = pos - int64_t(carry.size());
    for (size_t at = chunk.find(marker); at != std::string::npos; at = chunk.find(marker, at + 1)) {
      int64_t end = base + int64_t(at + marker.size());
      // The two bytes after the marker are read from the file itself, so a line end lying past the
      // current block is still seen. CR, LF or CRLF is absorbed and the end is clamped to the file
      // size.
      const std::string tail = file.ReadBytes(end, 2);
      size_t k = 0;
      if (k < tail.size() && tail[k] == '\r') ++k;
      if (k < tail.size() && tail[k] == '\n') ++k;
      end = std::min(end + int64_t(k), fileSize);
      // Keeping only strictly increasing ends drops repeats and leaves the list sorted for the
      // lower_bound in Revisions.
      if (ends.empty() || ends.back() < end) ends.push_back(end);
    }
    pos += int64_t(block.size());
    // Keep enough to find a marker split between blocks, but not one already found.
    carry = chunk.substr(chunk.size() - std::min(chunk.size(), marker.size() - 1));
  }
  return ends;
}

// Sections are sorted oldest first by offset. Each one ends at the first %%EOF end at or after its
// offset, or at the file size when none follows. For example, sections at 100 and 5000 with ends
// 4800 and 9000 give revisions ending at 4800 and 9000.
std::vector<RevisionInfo> Revisions(engine::TElPDFDocument& doc, int64_t fileSize) {
  TPDFFile& file = doc.FileLayer();
  auto sections = engine::ReadSections(file);  // newest first
  std::sort(sections.begin(), sections.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  const std::vector<int64_t> ends = EofEnds(file, fileSize);
  std::vector<RevisionInfo> out;
  for (const auto& section : sections) {
    auto it = std::lower_bound(ends.begin(), ends.end(), section.offset);
    RevisionInfo r{it == ends.end() ? fileSize : *it, section.stream, {}, {}};
    for (const engine::TPDFXrefEntry& e : section.entries) {
      if (e.type != engine::TPDFXrefEntry::Free) {
        r.objects.push_back(e.number);
      } else if (e.number != 0) {
        r.freed.push_back(e.number);
      }
    }
    std::sort(r.objects.begin(), r.objects.end());
    std::sort(r.freed.begin(), r.freed.end());
    out.push_back(std::move(r));
  }
  return out;
}

// The revision a signature's byte ranges reach: its end, allowing for the end-of-line that
// closes "%%EOF" (which an update may write at its own start).
int RevisionOf(const TPDFFile& file, const std::vector<RevisionInfo>& revisions,
               int64_t coveredEnd) {
  // Returns the 1-based revision whose end equals coveredEnd, or lies up to two bytes beyond it
  // when those bytes are only CR or LF; otherwise it returns 0. For example, end 9002, covered
  // 9000 and gap "\r\n" give a match.
  for (size_t i = 0; i < revisions.size(); ++i) {
    const int64_t end = revisions[i].end;
    if (coveredEnd > end || coveredEnd < end - 2) continue;
    const std::string gap = file.ReadBytes(coveredEnd, size_t(end - coveredEnd));
    if (gap.find_first_not_of("\r\n") == std::string::npos) return int(i + 1);
  }
  return 0;
}

// A null dictionary yields an empty string instead of a lookup.
std::string TextOf(const TPDFDictionary* d, const char* key) {
  return d ? engine::DecodeTextString(d->GetString(key)) : std::string();
}

struct SealAnnotation {
  std::string name, record, pages;
};

// Every seal on every page. Pieces of one seal (a straddle seal, the same seal on several
// pages) share their name and record; two seals that share only a name are two seals.
std::vector<SealAnnotation> SealsOnPages(engine::TElPDFDocument& doc) {
  std::vector<SealAnnotation> seals;
  // Maps each (name, record) pair to its position in seals, so repeated annotations of one seal
  // merge into one entry.
  std::map<std::pair<std::string, std::string>, size_t> index;
  for (size_t i = 0; i < doc.Pages().size(); ++i) {
    TPDFIndirect* page = doc.FileLayer().Resolve(doc.Pages()[i].page);
    auto* annots = page && page->Dict()
                       ? engine::DerefAs<engine::TPDFArray>(page->Dict()->Find("Annots"))
                       : nullptr;
    for (size_t k = 0; annots && k < annots->Count(); ++k) {
      TPDFDictionary* a = nullptr;
      try {
        // An annotation that fails to dereference is skipped, not fatal.
        a = engine::DerefDict(annots->At(k));
      } catch (const std::exception&) {
      }
      // When an annotation has both keys, VQTSign is read and VQTSign1 is ignored.
      if (!a || !(a->Has("VQTSign") || a->Has("VQTSign1"))) continue;
      const std::string record = a->GetString(a->Has("VQTSign") ? "VQTSign" : "VQTSign1");
      const std::string name = TextOf(a, "T");
      auto [it, fresh] = index.try_emplace({name, record}, seals.size());
      if (fresh) seals.push_back({name, record, {}});
      SealAnnotation& s = seals[it->second];
      const std::string number = std::to_string(i + 1);
      // pages is a comma list of 1-based page numbers. Pages are visited in order, so comparing
      // with the last number is enough to list a page once even when it carries several pieces.
      if (s.pages.empty()) {
        s.pages = number;
      } else if (s.pages.substr(s.pages.rfind(',') + 1) != number) {
        s.pages += "," + number;
      }
    }
  }
  return seals;
}

// The record's certificate (Cert), whatever its signature value says.
void DescribeRecordCertificate(const SealElement& record, SealReport& s) {
  // If the text does not decode or the certificate does not load, hasCertificate stays false and
  // signer stays unset.
  std::string bytes;
  if (!DecodeBinaryText(record.Cert().value_or(""), bytes)) return;
  try {
    auto cert = engine::LoadCertificate(bytes);
    s.certificate = engine::DescribeCertificate(*cert);
  } catch (const std::exception&) {
    return;
  }
  s.hasCertificate = true;
  s.signer = s.certificate.subject;
}

// Only the record's first element is described. A record that fails to parse becomes a verdict
// rather than an exception. OpType or SignSize throwing leaves the defaults in place. A valid seal
// covering less than the whole file is compared with that revision. ok needs a valid verdict and
// no change beyond signatures and seals.
SealReport ReportSeal(engine::TElPDFDocument& doc, platform::File& file, const SealAnnotation& seal,
                      bool validate) {
  SealReport s;
  s.sealId = seal.name;
  s.pages = seal.pages;
  Record record;
  try {
    record = ParseRecord(seal.record);
  } catch (const std::exception& e) {
    s.verdict = "format not recognised";
    s.detail = e.what();
    return s;
  }
  const SealElement* v = record.elements.empty() ? nullptr : &record.elements.front();
  if (v) {
    s.sealName = v->Attr("sealName").value_or("");
    s.sealUser = v->SealUser();
    s.time = v->Time().value_or("");
    try {
      s.operationKind = v->OpType();
      s.signSize = v->SignSize().value_or(0);
    } catch (const std::exception&) {
    }
  }
  if (v) DescribeRecordCertificate(*v, s);
  if (!validate) return s;
  if (!v) {
    s.verdict = "format not recognised";
    s.detail = "the record has no seal element";
    return s;
  }
  SealCheck c = CheckSealRecord(file, *v);
  s.verdict = c.verdict;
  s.detail = c.detail;
  if (s.verdict == "valid" && s.signSize < file.Size()) {
    s.modifications = engine::CompareWithRevision(doc.FileLayer(), s.signSize);
    s.changedAfterSealing = s.modifications.level > engine::ModificationLevel::SignaturesAndSeals;
  }
  s.ok = s.verdict == "valid" && !s.changedAfterSealing;
  return s;
}

}  // namespace

// Opens the file read-only with the given password and refuses an encrypted file it cannot
// decrypt. Without options.revisions, the revision list only gets its count (at least one) and
// entries left at their default values.
DocumentReport Inspect(const std::string& path, const InspectOptions& options) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.FileLayer().SetPassword(options.password);
  doc.Open(file, engine::OpenMode::Full);
  if (doc.IsEncrypted() && !doc.FileLayer().CanDecrypt())
    throw engine::EElPDFError(doc.FileLayer().DecryptionProblem());
  DocumentReport r;
  r.path = path;
  r.size = file.Size();
  r.pages = doc.PageCount();
  r.encrypted = doc.IsEncrypted();
  r.xrefStream = doc.FileLayer().UsesXrefStream();
  if (options.revisions) {
    r.revisions = Revisions(doc, r.size);
  } else {
    r.revisions.resize(size_t(std::max(1, doc.FileLayer().RevisionCount())));
  }
  r.emptySignatureFields = int(doc.EmptySignatureFields().size());

  std::vector<engine::SignatureVerdict> verdicts;
  if (options.validate)
    verdicts = engine::VerifySignatures(doc, {options.anchors, options.progress});
  int number = 0;
  for (auto* sig : doc.LoadedSignatures()) {
    SignatureReport s;
    s.number = ++number;
    s.fieldName = sig->fieldName;
    s.claimedName = sig->signerName;
    s.filter = sig->filter;
    s.subFilter = sig->subFilter;
    s.time = sig->signingTime;
    s.operationKind = sig->operationKind;
    if (options.validate) {
      // The n-th verdict is paired with the n-th loaded signature, so VerifySignatures must return
      // them in that order.
      s.verdict = std::move(verdicts[size_t(number - 1)]);
      s.revision = RevisionOf(doc.FileLayer(), r.revisions, s.verdict.coveredEnd);
    } else {
      engine::DescribeSigner(*sig, s.verdict);
    }
    r.signatures.push_back(std::move(s));
  }

  for (const SealAnnotation& seal : SealsOnPages(doc))
    r.seals.push_back(ReportSeal(doc, file, seal, options.validate));
  return r;
}

}  // namespace seal::merge
