// What a document carries, for the command line: signatures with their coverage, seal records
// with the verdict on their own signature value, and what each revision added or changed.
#include "merge/inspect.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/document.h"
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
using engine::TPDFSection;

// Offset just after the "%%EOF" line that closes the section starting at offset.
int64_t RevisionEnd(const TPDFFile& file, int64_t offset, int64_t fileSize) {
  const std::string marker = "%%EOF";
  int64_t pos = offset;
  std::string carry;
  while (pos < fileSize) {
    std::string chunk = carry + file.ReadBytes(pos, 65536);
    if (chunk.size() == carry.size()) break;
    size_t at = chunk.find(marker);
    if (at != std::string::npos) {
      int64_t end = pos - int64_t(carry.size()) + int64_t(at + marker.size());
      const std::string tail = file.ReadBytes(end, 2);
      size_t k = 0;
      if (k < tail.size() && tail[k] == '\r') ++k;
      if (k < tail.size() && tail[k] == '\n') ++k;
      end += int64_t(k);
      return std::min(end, fileSize);
    }
    pos += int64_t(chunk.size() - carry.size());
    carry = chunk.substr(chunk.size() >= marker.size() ? chunk.size() - marker.size() + 1 : 0);
  }
  return fileSize;
}

std::string TextOf(const TPDFDictionary* d, const char* key) {
  return d ? engine::DecodeTextString(d->GetString(key)) : std::string();
}

struct Describer {
  TPDFFile& file;
  std::map<int, int> pageOfObject;     // page objects → 1-based page
  std::map<int, int> contentOfObject;  // content streams → 1-based page

  // One line for an object written in a revision; other = true when it is not a seal,
  // signature, annotation, form or appearance part.
  std::string Describe(int number, const TPDFIndirect* obj, const TPDFIndirect* previous,
                       bool& other) {
    const std::string n = "object " + std::to_string(number);
    const TPDFDictionary* d = obj ? obj->Dict() : nullptr;
    if (!d) {
      if (obj && obj->Object() && obj->Object()->Kind() == engine::ObjKind::Array)
        return n + " (list of annotations or fields)";
      other = true;
      return n;
    }
    const std::string type = d->GetName("Type"), subtype = d->GetName("Subtype");
    if (d->Has("VQTSign") || d->Has("VQTSign1")) return "seal " + TextOf(d, "T");
    if (type == "Sig" || (d->Has("ByteRange") && d->Has("Contents")))
      return "signature value (" + d->GetName("SubFilter") + ")";
    if (d->GetName("FT") == "Sig") return "signature field " + TextOf(d, "T");
    if (type == "Annot" || d->Has("Rect")) return "annotation " + subtype;
    if (type == "XObject" || subtype == "Form" || subtype == "Image") return n + " (appearance)";
    if (type == "ExtGState" || type == "Font" || type == "Encoding") return n + " (" + type + ")";
    if (type == "Catalog") return "document catalog";
    if (type == "SigFieldLock" || d->Has("Fields")) return "form";
    if (type == "Page") {
      auto it = pageOfObject.find(number);
      std::string page = it != pageOfObject.end() ? "page " + std::to_string(it->second) : n;
      const TPDFDictionary* old = previous ? previous->Dict() : nullptr;
      if (!old) {
        other = true;
        return page + " added";
      }
      for (const char* key : {"Contents", "Resources", "MediaBox", "CropBox", "Rotate"}) {
        auto* a = d->Find(key);
        auto* b = old->Find(key);
        if ((a ? a->ToString() : "") != (b ? b->ToString() : "")) {
          other = true;
          return page + " changed (" + key + ")";
        }
      }
      return page + " (annotation list)";
    }
    auto c = contentOfObject.find(number);
    if (c != contentOfObject.end()) {
      other = true;
      return "content of page " + std::to_string(c->second) + " changed";
    }
    other = true;
    return type.empty() ? n : n + " (" + type + ")";
  }
};

void DescribeRevisions(engine::TElPDFDocument& doc, DocumentReport& report) {
  TPDFFile& file = doc.FileLayer();
  auto sections = engine::ReadSections(file);  // newest first
  std::sort(sections.begin(), sections.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  Describer describer{file, {}, {}};
  for (size_t i = 0; i < doc.Pages().size(); ++i) {
    TPDFIndirect* page = doc.Pages()[i].page;
    if (!page) continue;
    describer.pageOfObject[page->Number()] = int(i + 1);
    if (auto* d = page->Dict()) {
      auto* contents = d->Find("Contents");
      if (auto* ref = contents ? contents->As<engine::TPDFRef>() : nullptr) {
        describer.contentOfObject[ref->Number()] = int(i + 1);
      } else if (auto* arr = contents ? contents->As<engine::TPDFArray>() : nullptr) {
        for (size_t k = 0; k < arr->Count(); ++k)
          if (auto* r = arr->At(k)->As<engine::TPDFRef>())
            describer.contentOfObject[r->Number()] = int(i + 1);
      }
    }
  }
  // Where each object number was last written before the revision being described: a file
  // offset, or a place in an object stream (then offset is the container's offset).
  struct Where {
    bool compressed = false;
    int64_t offset = 0;
    int index = 0;
  };
  std::map<int, Where> last;
  auto locate = [&](const engine::TPDFXrefEntry& e, const TPDFSection& section,
                    Where& where) -> bool {
    if (e.type == engine::TPDFXrefEntry::InUse) {
      where = {false, e.offset, 0};
      return true;
    }
    if (e.type != engine::TPDFXrefEntry::Compressed) return false;
    // The container is normally written by the same revision; otherwise an earlier one.
    for (const auto& c : section.entries)
      if (c.number == e.container && c.type == engine::TPDFXrefEntry::InUse) {
        where = {true, c.offset, e.index};
        return true;
      }
    auto it = last.find(e.container);
    if (it == last.end() || it->second.compressed) return false;
    where = {true, it->second.offset, e.index};
    return true;
  };
  auto parse = [&](int number, const Where& w) -> std::unique_ptr<TPDFIndirect> {
    try {
      return w.compressed ? engine::ParseCompressedObjectAt(file, w.offset, number, w.index)
                          : engine::ParseObjectAt(file, w.offset);
    } catch (const std::exception&) {
      return nullptr;
    }
  };

  for (size_t i = 0; i < sections.size(); ++i) {
    RevisionInfo rev;
    rev.xrefStream = sections[i].stream;
    rev.end = RevisionEnd(file, sections[i].offset, report.size);
    if (i > 0) {
      for (const auto& e : sections[i].entries) {
        if (e.type == engine::TPDFXrefEntry::Free) continue;
        Where here;
        std::unique_ptr<TPDFIndirect> fresh, old;
        if (locate(e, sections[i], here)) fresh = parse(e.number, here);
        auto prev = last.find(e.number);
        if (prev != last.end()) old = parse(e.number, prev->second);
        const TPDFIndirect* obj = fresh ? fresh.get() : file.Resolve(e.number);
        // Containers are described through the objects they hold.
        if (const TPDFDictionary* d = obj ? obj->Dict() : nullptr;
            d && (d->GetName("Type") == "XRef" || d->GetName("Type") == "ObjStm"))
          continue;
        bool other = false;
        rev.changes.push_back(describer.Describe(e.number, obj, old.get(), other));
        rev.otherChanges = rev.otherChanges || other;
      }
    }
    for (const auto& e : sections[i].entries) {
      Where w;
      if (locate(e, sections[i], w)) last[e.number] = w;
    }
    report.revisions.push_back(std::move(rev));
  }
}

// The revision a signature's byte ranges reach: its end, allowing for the end-of-line that
// closes "%%EOF" (which an update may write at its own start).
int RevisionOf(const TPDFFile& file, const std::vector<RevisionInfo>& revisions,
               int64_t coveredEnd) {
  for (size_t i = 0; i < revisions.size(); ++i) {
    const int64_t end = revisions[i].end;
    if (coveredEnd > end || coveredEnd < end - 2) continue;
    const std::string gap = file.ReadBytes(coveredEnd, size_t(end - coveredEnd));
    if (gap.find_first_not_of("\r\n") == std::string::npos) return int(i + 1);
  }
  return 0;
}

// Pages whose annotations carry a piece of the seal with this field name.
std::string PagesOf(engine::TElPDFDocument& doc, const std::string& name) {
  std::string s;
  for (size_t i = 0; i < doc.Pages().size(); ++i) {
    TPDFIndirect* page = doc.Pages()[i].page;
    auto* annots = page && page->Dict()
                       ? engine::DerefAs<engine::TPDFArray>(page->Dict()->Find("Annots"))
                       : nullptr;
    if (!annots) continue;
    for (size_t k = 0; k < annots->Count(); ++k) {
      auto* a = engine::DerefDict(annots->At(k));
      if (a && (a->Has("VQTSign") || a->Has("VQTSign1")) && TextOf(a, "T") == name) {
        if (!s.empty()) s += ',';
        s += std::to_string(i + 1);
        break;
      }
    }
  }
  return s;
}

}  // namespace

DocumentReport Inspect(const std::string& path, const InspectOptions& options) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  DocumentReport r;
  r.path = path;
  r.size = file.Size();
  r.pages = doc.PageCount();
  r.encrypted = doc.IsEncrypted();
  r.xrefStream = doc.FileLayer().UsesXrefStream();
  if (options.revisions) {
    DescribeRevisions(doc, r);
  } else {
    r.revisions.resize(size_t(std::max(1, doc.FileLayer().RevisionCount())));
  }
  r.emptySignatureFields = int(doc.EmptySignatureFields().size());

  int number = 0;
  for (auto* sig : doc.LoadedSignatures()) {
    SignatureReport s;
    s.number = ++number;
    s.fieldName = sig->fieldName;
    s.signer = sig->signerName;
    s.filter = sig->filter;
    s.subFilter = sig->subFilter;
    s.time = sig->signingTime;
    s.operationKind = sig->operationKind;
    if (options.validate) {
      try {
        auto check = engine::CheckSignature(doc, *sig);
        s.valid = check.valid;
        s.problem = check.reason;
        s.coveredEnd = check.coveredEnd;
        s.coversWholeFile = check.coversWholeFile;
      } catch (const std::exception& e) {
        s.valid = false;
        s.problem = e.what();
      }
      s.revision = RevisionOf(doc.FileLayer(), r.revisions, s.coveredEnd);
    }
    r.signatures.push_back(std::move(s));
  }

  for (const auto& rec : doc.SealRecords()) {
    SealReport s;
    Record record;
    try {
      record = ParseRecord(rec.record);
    } catch (const std::exception& e) {
      s.sealId = rec.fieldName;
      s.verdict = "format not recognised";
      s.detail = e.what();
      r.seals.push_back(std::move(s));
      continue;
    }
    const SealElement* v = record.elements.empty() ? nullptr : &record.elements.front();
    s.sealId = rec.fieldName;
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
    s.pages = PagesOf(doc, rec.fieldName);
    if (options.validate) {
      if (!v) {
        s.verdict = "format not recognised";
        s.detail = "the record has no seal element";
      } else {
        SealCheck c = CheckSealRecord(file, *v);
        s.verdict = c.verdict;
        s.detail = c.detail;
        s.signer = c.signer;
      }
    }
    r.seals.push_back(std::move(s));
  }
  return r;
}

}  // namespace seal::merge
