// What an open collects: the page list and the form's seals, signatures and empty signature
// fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

#include "engine/document.h"
#include "engine/errors.h"

namespace seal::engine {

namespace {

// Deep or cyclic trees in hostile files must not exhaust the stack.
constexpr int kMaxTreeDepth = 256;

// ASCII only, like PDF names; needs nothing from the system.
bool EqualsNoCase(const std::string& a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == std::strlen(b) &&
         std::equal(a.begin(), a.end(), b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The indirect object that holds a value found in `holder` (itself inside `holderOwner`).
TPDFIndirect* OwnerOf(TPDFObject* value, TPDFIndirect* holderOwner) {
  // A referenced value lives in its own object, while a direct value shares the object of its
  // holder.
  if (auto* ref = value ? value->As<TPDFRef>() : nullptr) return ref->Resolve();
  return holderOwner;
}

// Adds one entry per dictionary in /Reference and skips non-dictionary items. TransformMethod maps
// DocMDP to 0, UR to 1, UR3 to 2, FieldMDP to 3, Identity to 4 and anything else to 6.
// DigestMethod maps MD5 to 0, SHA1 to 1 and anything else, or a missing method, to 2.
void ReadRefEntries(TPDFArray& refs, std::vector<TElPDFSigRefEntry>& out) {
  for (size_t i = 0; i < refs.Count(); ++i) {
    TPDFDictionary* d = DerefDict(refs.At(i));
    if (!d) continue;
    TElPDFSigRefEntry e;
    e.hasDigest = d->Has("DigestMethod") || d->Has("DigestValue");
    if (TPDFObject* data = d->Find("Data"); data && data->As<TPDFRef>())
      e.data = data->As<TPDFRef>()->Id();
    std::string tm = d->GetName("TransformMethod");
    e.transformMethod = tm == "DocMDP"     ? 0
                        : tm == "UR"       ? 1
                        : tm == "UR3"      ? 2
                        : tm == "FieldMDP" ? 3
                        : tm == "Identity" ? 4
                                           : 6;
    std::string dm = d->GetName("DigestMethod");
    e.digestMethod = dm == "MD5" ? 0 : dm == "SHA1" ? 1 : 2;
    e.digestValue = d->GetString("DigestValue");
    if (auto* loc = d->LookupAs<TPDFArray>("DigestLocation"))
      for (size_t k = 0; k < loc->Count(); ++k)
        if (auto* n = DerefAs<TPDFReal>(loc->At(k))) e.digestLocation.push_back(n->AsInt64());
    if (TPDFDictionary* tp = DerefDict(d->Lookup("TransformParams"))) {
      // These defaults, P 2 and V "1.2", apply only when TransformParams exists.
      e.p = tp->GetInt("P", 2);
      e.v = tp->GetName("V", "1.2");
      e.action = tp->GetName("Action");
      if (auto* f = tp->LookupAs<TPDFArray>("Fields"))
        for (size_t k = 0; k < f->Count(); ++k)
          if (auto* s = DerefAs<TPDFString>(f->At(k)))
            e.fields.push_back(DecodeTextString(s->Bytes()));
    }
    out.push_back(std::move(e));
  }
}

}  // namespace

// Fills sig from a signature dictionary. /Filter as a name, /Contents as a string and an
// even-length /ByteRange of numbers are required, otherwise the error is thrown. sig is marked
// loaded and given its id before these checks, so a failing call leaves it partly filled.
void TElPDFDocument::ReadSignatureInto(TElPDFSignature& sig, TPDFIndirect* dictObject) {
  TPDFDictionary* d = dictObject ? dictObject->Dict() : nullptr;
  if (!d) throw EElPDFError("Invalid signature information");
  const EElPDFError bad("Invalid signature information");
  sig.m_loaded = true;
  sig.kind = EntryKind::Signature;
  sig.dictionary = dictObject->Id();
  auto* filter = d->LookupAs<TPDFName>("Filter");
  if (!filter) throw bad;
  sig.filter = filter->Name();
  sig.subFilter = d->GetName("SubFilter");
  auto* contents = d->LookupAs<TPDFString>("Contents");
  if (!contents) throw bad;
  sig.contents = contents->Bytes();
  // /Cert may be one string or an array; array items that are not strings are skipped.
  if (TPDFObject* cert = d->Lookup("Cert")) {
    if (auto* s = cert->As<TPDFString>()) sig.certs.push_back(s->Bytes());
    if (auto* a = cert->As<TPDFArray>())
      for (size_t i = 0; i < a->Count(); ++i)
        if (auto* s = DerefAs<TPDFString>(a->At(i))) sig.certs.push_back(s->Bytes());
  }
  if (sig.subFilter == "adbe.x509.rsa_sha1" && sig.certs.empty()) throw bad;
  auto* ranges = d->LookupAs<TPDFArray>("ByteRange");
  // Each pair becomes (offset, length); an odd count or a non-numeric item is rejected.
  if (!ranges || ranges->Count() % 2 != 0) throw bad;
  for (size_t i = 0; i + 1 < ranges->Count(); i += 2) {
    auto* off = DerefAs<TPDFReal>(ranges->At(i));
    auto* len = DerefAs<TPDFReal>(ranges->At(i + 1));
    if (!off || !len) throw bad;
    sig.byteRanges.emplace_back(off->AsInt64(), len->AsInt64());
  }
  if (auto* refs = d->LookupAs<TPDFArray>("Reference")) ReadRefEntries(*refs, sig.references);
  sig.signerName = DecodeTextString(d->GetString("Name"));
  sig.signingTime = d->GetDate("M");
  sig.location = DecodeTextString(d->GetString("Location"));
  sig.reason = DecodeTextString(d->GetString("Reason"));
  sig.contactInfo = DecodeTextString(d->GetString("ContactInfo"));
  // VQTFLAG defaults to 1 when missing.
  sig.operationKind = d->GetInt("VQTFLAG", 1);
  sig.sealName = DecodeTextString(d->GetString("VQTSealName"));
  sig.sealTypeCode = DecodeTextString(d->GetString("VQTSealTypeCode"));
  if (sig.references.empty()) {
    sig.certificationLevel = 0;
  } else {
    int tm = sig.references.front().transformMethod;
    // Example: a first reference using DocMDP or FieldMDP gives level 1, UR or UR3 gives 2,
    // Identity gives 3 and any other method gives 4.
    sig.certificationLevel = tm == 0 || tm == 3 ? 1 : tm == 1 || tm == 2 ? 2 : tm == 4 ? 3 : 4;
  }
  if (activateSecurityHandlers) AttachSecurityHandler(sig);
}

// Loads the catalog's /Perms /UR3 signature first, then flattens the AcroForm field tree. Each
// field becomes a seal record, a signature field name, an empty signature field or a loaded
// signature. Errors reading a single signature are swallowed, so a bad signature is simply missing
// from the lists.
void TElPDFDocument::ScanFields() {
  TPDFDictionary* root = m_file.Root();
  if (!root) return;

  // Usage rights travel as a signature in the catalog's permissions.
  if (TPDFDictionary* perms = DerefDict(root->Lookup("Perms"))) {
    if (auto* ref = perms->Find("UR3") ? perms->Find("UR3")->As<TPDFRef>() : nullptr) {
      auto sig = std::make_unique<TElPDFSignature>(this);
      try {
        ReadSignatureInto(*sig, ref->Resolve());
        m_loadedSignatures.push_back(sig.get());
        // The raw pointer stays valid because m_entries takes ownership of the same object right
        // after.
        m_entries.push_back(std::move(sig));
      } catch (const EElPDFError&) {
      }
    }
  }

  TPDFDictionary* form = DerefDict(root->Lookup("AcroForm"));
  TPDFArray* fields = form ? form->LookupAs<TPDFArray>("Fields") : nullptr;
  if (!fields) return;

  // Field tree flattened depth-first: each field, then its kids, then its next sibling.
  std::vector<std::pair<TPDFDictionary*, TPDFObject*>> flat;  // dictionary, its V as stored
  std::set<const TPDFDictionary*> seen;
  std::function<void(TPDFArray&, int)> walk = [&](TPDFArray& list, int depth) {
    if (depth > kMaxTreeDepth) return;
    for (size_t i = 0; i < list.Count(); ++i) {
      TPDFDictionary* f = DerefDict(list.At(i));
      // seen keeps a field reached twice, through a cycle or a shared kid, from being listed
      // again.
      if (!f || !seen.insert(f).second) continue;
      // V is kept as stored, not resolved, so a direct value can later be told apart from a
      // reference.
      flat.emplace_back(f, f->Find("V"));
      if (auto* kids = f->LookupAs<TPDFArray>("Kids")) walk(*kids, depth + 1);
    }
  };
  walk(*fields, 0);

  std::string previousSeal;
  for (auto& [field, v] : flat) {
    const char* sealKey = field->Has("VQTSign")    ? "VQTSign"
                          : field->Has("VQTSign1") ? "VQTSign1"
                                                   : nullptr;
    if (sealKey) {
      auto* record = field->LookupAs<TPDFString>(sealKey);
      std::string name = DecodeTextString(field->GetString("T"));
      // The pieces of one straddle seal share a name and make one record.
      if (name != previousSeal)
        m_sealRecords.push_back({name, record ? record->Bytes() : std::string()});
      // Only consecutive pieces merge: the same name appearing after a different seal starts a new
      // record.
      previousSeal = name;
      continue;
    }
    auto* ft = field->LookupAs<TPDFName>("FT");
    // FT is compared case-insensitively, so /Sig and /SIG both count; fields without FT are
    // skipped.
    if (!ft || !EqualsNoCase(ft->Name(), "sig")) continue;
    if (auto* t = field->LookupAs<TPDFString>("T"); t && !t->Bytes().empty())
      m_sigFieldNames.push_back(DecodeTextString(t->Bytes()));
    // A signature field without V is an empty field still to be signed.
    if (!v) {
      TElPDFSignatureInfo info;
      info.fieldName = DecodeTextString(field->GetString("T"));
      info.tm = DecodeTextString(field->GetString("TM"));
      info.tu = DecodeTextString(field->GetString("TU"));
      // The field's id is kept only when the field is itself the dictionary of an indirect object,
      // not a direct dictionary nested in another.
      if (field->Owner() && field->Owner()->Dict() == field) info.field = field->Owner()->Id();
      if (TPDFObject* p = field->Find("P"); p && p->As<TPDFRef>())
        info.page = p->As<TPDFRef>()->Id();
      m_emptyFields.push_back(std::move(info));
      continue;
    }
    auto* ref = v->As<TPDFRef>();
    // A direct V dictionary is skipped; only a referenced signature is read.
    if (!ref) continue;
    TPDFIndirect* target = ref->Resolve();
    if (!target || !target->Dict()) continue;
    auto sig = std::make_unique<TElPDFSignature>(this);
    try {
      ReadSignatureInto(*sig, target);
    } catch (const EElPDFError&) {
      continue;  // unreadable signatures are dropped without a message
    }
    sig->fieldName = DecodeTextString(field->GetString("T"));
    if (field->Owner() && field->Owner()->Dict() == field) sig->field = field->Owner()->Id();
    m_loadedSignatures.push_back(sig.get());
    m_entries.push_back(std::move(sig));
  }
}

// Walks the page tree lazily until at least wanted pages are listed. The walk stack lives in
// m_pageWalk, so the next call resumes where this one stopped. The first exception is stored and
// rethrown by every later call that needs more pages than were found.
void TElPDFDocument::ScanPages(size_t wanted) {
  PageWalk& w = m_pageWalk;
  if (m_pages.size() >= wanted) return;
  if (w.failure) std::rethrow_exception(w.failure);
  try {
    if (!w.started) {
      w.started = true;
      if (TPDFDictionary* root = m_file.Root())
        VisitPageNode(root->Find("Pages"), nullptr, nullptr, 0);
    }
    while (m_pages.size() < wanted && !w.stack.empty()) {
      PageWalk::Frame& f = w.stack.back();
      // Looked up at each step, not kept: the document may change between two calls.
      auto* kids = f.node->Dict() ? f.node->Dict()->LookupAs<TPDFArray>("Kids") : nullptr;
      if (!kids || f.next >= kids->Count()) {
        w.stack.pop_back();
        continue;
      }
      // The frame is copied before next advances because VisitPageNode may push onto the stack,
      // which can reallocate the vector and invalidate f.
      const PageWalk::Frame at = f;
      ++f.next;
      VisitPageNode(kids->At(at.next), at.mediaBox, at.rotate, at.depth + 1);
    }
  } catch (...) {
    w.failure = std::current_exception();
    throw;
  }
}

// One node of the page tree: an intermediate node goes on the walk's stack, a page joins the
// list with its inherited box and rotation.
void TElPDFDocument::VisitPageNode(TPDFObject* nodeObj, TPDFObject* mediaBox, TPDFObject* rotate,
                                   int depth) {
  auto* ref = nodeObj ? nodeObj->As<TPDFRef>() : nullptr;
  TPDFIndirect* ind = ref ? ref->Resolve() : nullptr;
  TPDFDictionary* node = ind ? ind->Dict() : nullptr;
  // A direct node, a node past the depth cap or an object seen before is ignored. seen lives in
  // m_pageWalk, so cycles are caught across calls too.
  if (!node || depth > kMaxTreeDepth || !m_pageWalk.seen.insert(ind).second) return;
  auto* type = node->LookupAs<TPDFName>("Type");
  if (!type) throw EElPDFError("Invalid page tree");
  // A node's own MediaBox and Rotate replace the inherited ones for its whole subtree.
  if (TPDFObject* box = node->Lookup("MediaBox")) mediaBox = box;
  if (TPDFObject* rot = node->Lookup("Rotate")) rotate = rot;
  if (type->Name() == "Pages") {
    // A Pages node without Kids adds nothing, and Type names other than Pages and Page are
    // ignored.
    if (node->LookupAs<TPDFArray>("Kids"))
      m_pageWalk.stack.push_back({ind, 0, mediaBox, rotate, depth});
    return;
  }
  if (type->Name() != "Page") return;
  TElPDFPageInfo info;
  info.page = ind->Id();
  auto* box = mediaBox ? mediaBox->As<TPDFArray>() : nullptr;
  if (box && box->Count() == 4) {
    TPDFReal* v[4];
    bool ok = true;
    for (size_t i = 0; i < 4; ++i) ok = ok && (v[i] = DerefAs<TPDFReal>(box->At(i)));
    if (ok) {
      // Example: [0 0 612 792] gives 612 by 792 from integer corner differences; a non-numeric
      // item leaves both sizes unset.
      info.width = v[2]->AsInt() - v[0]->AsInt();
      info.height = v[3]->AsInt() - v[1]->AsInt();
    }
  }
  if (auto* r = rotate ? rotate->As<TPDFReal>() : nullptr) info.rotation = r->AsInt();
  m_pages.push_back(info);
  // Annotations are collected only when the file is not encrypted or can be decrypted.
  if (!m_file.IsEncrypted() || m_file.CanDecrypt())
    CollectPageAnnotations(int(m_pages.size()) - 1, *node);
}

const std::deque<TElPDFPageInfo>& TElPDFDocument::Pages() {
  // SIZE_MAX forces the walk to the end of the tree.
  ScanPages(SIZE_MAX);
  return m_pages;
}

const TElPDFPageInfo* TElPDFDocument::FindPage(int index) {
  if (index < 0) return nullptr;
  ScanPages(size_t(index) + 1);
  return size_t(index) < m_pages.size() ? &m_pages[size_t(index)] : nullptr;
}

const std::vector<TElPDFTextAnnot>& TElPDFDocument::TextNotes() {
  ScanPages(SIZE_MAX);
  return m_textNotes;
}

void TElPDFDocument::CollectPageAnnotations(int pageIndex, TPDFDictionary& page) {
  TPDFIndirect* pageObj = m_file.Resolve(m_pages[size_t(pageIndex)].page);
  TPDFObject* annotsValue = page.Find("Annots");
  auto* annots = page.LookupAs<TPDFArray>("Annots");
  if (!annots) return;
  // Annotations written directly inside Annots belong to the array's owner: the array's own object
  // when it is referenced, otherwise the page.
  TPDFIndirect* arrayOwner = OwnerOf(annotsValue, pageObj);
  for (size_t i = 0; i < annots->Count(); ++i) {
    TPDFDictionary* a = DerefDict(annots->At(i));
    if (!a) continue;
    auto* ft = a->LookupAs<TPDFName>("FT");
    bool signature = ft && EqualsNoCase(ft->Name(), "sig");
    if (!signature) {
      if (TPDFDictionary* parent = DerefDict(a->Lookup("Parent"))) {
        auto* pft = parent->LookupAs<TPDFName>("FT");
        signature = pft && EqualsNoCase(pft->Name(), "sig");
      }
    }
    // Signature widgets, marked by their own FT or their parent's, are kept out of the annotation
    // list.
    if (signature) continue;
    m_annotations.push_back(a);
    m_annotationOwners.push_back(OwnerOf(annots->At(i), arrayOwner));
    auto* subtype = a->LookupAs<TPDFName>("Subtype");
    if (!subtype || !EqualsNoCase(subtype->Name(), "Text")) continue;
    TElPDFTextAnnot note;
    note.nm = DecodeTextString(a->GetString("NM"));
    note.userId = DecodeTextString(a->GetString("UserID"));
    note.t = DecodeTextString(a->GetString("T"));
    note.textId = DecodeTextString(a->GetString("TextID"));
    note.userRole = DecodeTextString(a->GetString("Role"));
    note.creationDate = a->GetDate("CreationDate");
    note.contents = DecodeTextString(a->GetString("Contents"));
    // Rect is read only when it has exactly four items, and a non-numeric item keeps that
    // coordinate's default.
    if (auto* rect = a->LookupAs<TPDFArray>("Rect"); rect && rect->Count() == 4)
      for (size_t k = 0; k < 4; ++k)
        if (auto* n = DerefAs<TPDFReal>(rect->At(k))) note.rect[k] = n->Value();
    note.pageIndex = pageIndex;
    m_textNotes.push_back(std::move(note));
  }
}

}  // namespace seal::engine
