// The write pass: turns the queued entries into fields, annotations and appearances. Everything
// is built in memory; the caller saves the update afterwards, so a failure here writes nothing.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/errors.h"
#include "platform/clock.h"
#include "writer_internal.h"

namespace seal::engine {

namespace {

const char* const kInvalidForm = "Invalid AcroForm entry";

TPDFIndirect* ResolveRef(TPDFObject* value) {
  auto* ref = value ? value->As<TPDFRef>() : nullptr;
  return ref ? ref->Resolve() : nullptr;
}

// Parsed arrays may end without a blank before "]"; the new item must not run into the last one.
void AppendRef(TPDFArray& array, const TPDFIndirect* target) {
  if (array.Count() > 0 && array.At(array.Count() - 1)->Trail().empty())
    array.At(array.Count() - 1)->SetTrail(" ");
  array.AddRef(target);
}

// The form's (or catalog's) Fields array; creates a direct one when missing and create is set.
TPDFArray* FieldsOf(TPDFFile& file, TPDFDictionary& holder, bool create) {
  TPDFObject* v = holder.Find("Fields");
  if (!v) {
    if (!create) return nullptr;
    return static_cast<TPDFArray*>(holder.Set("Fields", std::make_unique<TPDFArray>()));
  }
  if (auto* arr = v->As<TPDFArray>()) {
    return arr;
  }
  TPDFIndirect* ind = ResolveRef(v);
  auto* arr = ind && ind->Object() ? ind->Object()->As<TPDFArray>() : nullptr;
  if (!arr) throw EElPDFError(kInvalidForm);
  file.MarkChanged(ind);
  return arr;
}

void AppendToAnnots(TPDFFile& file, TPDFObjectId pageId, const TPDFIndirect* annot) {
  TPDFIndirect* pageObj = file.Resolve(pageId);
  TPDFDictionary* page = pageObj ? pageObj->Dict() : nullptr;
  if (!page) return;  // pages are dictionaries when found; nothing else to add to
  TPDFObject* v = page->Find("Annots");
  TPDFArray* arr = v ? v->As<TPDFArray>() : nullptr;
  if (arr) {
    file.MarkChanged(pageObj);
  } else if (TPDFIndirect* held = ResolveRef(v);
             held && held->Object() && held->Object()->As<TPDFArray>()) {
    arr = held->Object()->As<TPDFArray>();
    file.MarkChanged(held);
  } else {
    TPDFIndirect* ind = file.NewIndirect(std::make_unique<TPDFArray>());
    page->SetRef("Annots", ind);
    arr = ind->Object()->As<TPDFArray>();
    file.MarkChanged(pageObj);
  }
  AppendRef(*arr, annot);
}

// A unique annotation name from the platform's random source (fixed in tests).
std::string UniqueName() {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += kHex[platform::RandomBits() & 15];
  }
  return s;
}

int AutoSide(const TElPDFSignatureWidgetProps& p) {
  if (p.fixedAutoSize) return 70;
  return int(std::ceil(p.titleFontSize)) * 2 + int(std::ceil(p.sectionFontSize)) * 2 +
         int(std::ceil(p.textFontSize)) * 6 + 8;
}

}  // namespace

// One close's write pass: the form, then each queued entry step by step. Everything is built in
// memory; the caller saves the update afterwards.
class writer::TWritePass {
 public:
  TWritePass(TElPDFDocument& doc, EntryKind docKind)
      : m_doc(doc),
        m_file(doc.m_file),
        m_docKind(docKind),
        m_usesForm(docKind == EntryKind::Signature || docKind == EntryKind::SealRecord) {}

  void Run(const std::vector<TElPDFSignature*>& fresh) {
    m_file.SetLineBreak("\r\n");
    FindCatalog();
    FindFields();
    if (m_docKind == EntryKind::Signature) AddSignatureFormKeys();
    CheckOneCertification();
    // Seal fields count as taken too: a generated name equal to an existing seal's would merge
    // the two seals into one record when the document is read back.
    m_usedNames.insert(m_doc.m_sigFieldNames.begin(), m_doc.m_sigFieldNames.end());
    for (const auto& r : m_doc.m_sealRecords) m_usedNames.insert(r.fieldName);
    for (TElPDFSignature* e : fresh) WriteEntry(*e);
  }

 private:
  // The state of one entry while it is written.
  struct Entry {
    TElPDFSignature& e;
    bool reuse = false;
    bool certification = false;
    TPDFIndirect* fieldObj = nullptr;
    TPDFIndirect* popupObj = nullptr;
    TElPDFPageInfo* page = nullptr;
    TPDFDictionary& Field() const { return *fieldObj->Dict(); }
  };

  void FindCatalog() {
    m_catalogObj = ResolveRef(m_file.Trailer().Find("Root"));
    m_catalog = m_catalogObj && m_catalogObj->Object()
                    ? m_catalogObj->Object()->As<TPDFDictionary>()
                    : nullptr;
    if (!m_catalog) throw EElPDFError("Invalid ROOT entry");
    m_file.MarkChanged(m_catalogObj);
  }

  // Seals and signatures go into the form's Fields; stamps and notes live only in the pages'
  // annotation arrays, their Fields array written but attached nowhere when the catalog has none.
  void FindFields() {
    if (!m_usesForm) {
      m_fields = FieldsOf(m_file, *m_catalog, false);
      if (!m_fields)
        m_fields = m_file.NewIndirect(std::make_unique<TPDFArray>())->Object()->As<TPDFArray>();
      return;
    }
    TPDFObject* v = m_catalog->Find("AcroForm");
    if (!v) {
      TPDFIndirect* ind = m_file.NewDictionary();
      m_catalog->SetRef("AcroForm", ind);
      m_form = ind->Dict();
    } else if (v->As<TPDFRef>()) {
      TPDFIndirect* ind = ResolveRef(v);
      m_form = ind && ind->Object() ? ind->Object()->As<TPDFDictionary>() : nullptr;
      if (!m_form) throw EElPDFError(kInvalidForm);
      m_file.MarkChanged(ind);
    } else if ((m_form = v->As<TPDFDictionary>()) == nullptr) {
      throw EElPDFError(kInvalidForm);
    }
    m_fields = FieldsOf(m_file, *m_form, true);
  }

  void AddSignatureFormKeys() {
    TPDFObject* flags = m_form->Lookup("SigFlags");
    if (flags && !flags->As<TPDFReal>()) throw EElPDFError(kInvalidForm);
    m_form->SetInt("SigFlags", 3);
    m_form->SetString("DA", "/Helv 0 Tf 0 g ");
    TPDFDictionary& dr = writer::SubDict(*m_form, "DR");
    TPDFDictionary& fonts = writer::SubDict(dr, "Font");
    TPDFIndirect* encoding = m_file.NewDictionary();
    encoding->Dict()->SetName("Type", "Encoding");
    TPDFIndirect* helv = m_file.NewDictionary();
    helv->Dict()->SetName("Type", "Font");
    helv->Dict()->SetName("Subtype", "Type1");
    helv->Dict()->SetName("BaseFont", "Helvetica");
    helv->Dict()->SetName("Name", "Helv");
    helv->Dict()->SetRef("Encoding", encoding);
    TPDFIndirect* zadb = m_file.NewDictionary();
    zadb->Dict()->SetName("Type", "Font");
    zadb->Dict()->SetName("Subtype", "Type1");
    zadb->Dict()->SetName("BaseFont", "ZapfDingbats");
    zadb->Dict()->SetName("Name", "ZaDb");
    fonts.SetRef("Helv", helv);
    fonts.SetRef("ZaDb", zadb);
    writer::SubDict(dr, "Encoding").SetRef("PDFDocEncoding", encoding);
  }

  // Only the first entry of the document, old or new, may certify it.
  void CheckOneCertification() const {
    for (size_t i = 1; i < m_doc.m_entries.size(); ++i)
      if (m_doc.m_entries[i]->certificationLevel == 1)
        throw EElPDFError(
            "There is only one MDP signature allowed (it should be a first signature over a "
            "document)");
  }

  void WriteEntry(TElPDFSignature& e) {
    Entry x{e};
    x.certification = e.certificationLevel == 1;
    if (TPDFIndirect* field = m_file.Resolve(e.reuseField); field && field->Dict()) {
      x.reuse = true;
      x.fieldObj = field;
    }
    CreateField(x);
    if (m_docKind == EntryKind::Signature) m_doc.BindSecurityHandler(e);
    if (!x.reuse) SetFieldKeys(x);
    if (x.certification) LockField(x);
    SetAnnotationKeys(x);
    PlaceWidget(x);
    if (m_docKind == EntryKind::Signature) {
      // One signature dictionary per close.
      if (!m_sigDict) m_sigDict = m_doc.CreateSignatureDictionary(e);
      if (m_sigDict) x.Field().SetRef("V", m_sigDict);
    }
    if (x.certification && m_sigDict) SetCertificationPermissions();
  }

  // The field (reused or new) and, for a note, its popup.
  void CreateField(Entry& x) {
    if (x.reuse) {
      m_file.MarkChanged(x.fieldObj);
    } else {
      x.fieldObj = m_file.NewDictionary();
      AppendRef(*m_fields, x.fieldObj);
    }
    if (m_docKind == EntryKind::TextNote) {
      x.popupObj = m_file.NewDictionary();
      AppendRef(*m_fields, x.popupObj);
      x.popupObj->Dict()->SetRef("P", x.fieldObj);
      x.Field().SetRef("Popup", x.popupObj);
    }
  }

  // Kind, seal record and name of a new field.
  void SetFieldKeys(Entry& x) {
    TElPDFSignature& e = x.e;
    TPDFDictionary& field = x.Field();
    if (m_docKind == EntryKind::Signature) field.SetName("FT", "Sig");
    field.SetInt("VQTType", e.operationKind);
    if (e.kind == EntryKind::SealRecord && !e.sealRecord.empty())
      field.SetString(e.embedImage ? "VQTSign" : "VQTSign1", e.sealRecord, true);
    std::string name = e.fieldName;
    if (name.empty()) e.fieldName = name = FreeSignatureName(m_usedNames, m_nextFreeName);
    m_usedNames.insert(name);
    // A text string like every other reader expects: UTF-16 for names outside ASCII.
    field.SetText("T", m_docKind == EntryKind::TextNote ? e.signerName : name);
  }

  // A certification locks its own field.
  void LockField(Entry& x) {
    TPDFIndirect* lock = m_file.NewDictionary();
    TPDFDictionary& l = *lock->Dict();
    auto* names = static_cast<TPDFArray*>(l.Set("Fields", std::make_unique<TPDFArray>()));
    names->AddString(EncodeTextString(x.e.fieldName));
    l.SetName("Action", "Include");
    l.SetName("Type", "SigFieldLock");
    x.Field().SetRef("Lock", lock);
  }

  // The page (index clamped) and the annotation keys.
  void SetAnnotationKeys(Entry& x) {
    TElPDFSignature& e = x.e;
    // Only an index past the last page needs the page count.
    const int index = std::max(e.pageIndex, 0);
    if (!m_doc.FindPage(index) && m_doc.Pages().empty()) return;
    e.pageIndex = std::min(index, int(m_doc.m_pages.size()) - 1);
    x.page = &m_doc.m_pages[size_t(e.pageIndex)];
    TPDFDictionary& field = x.Field();
    field.SetName("Type", "Annot");
    field.SetName("Subtype", m_docKind == EntryKind::Signature  ? "Widget"
                             : m_docKind == EntryKind::TextNote ? "Text"
                                                                : "Stamp");
    field.SetInt("F", m_docKind == EntryKind::TextNote ? 28 : e.widget.AnnotationFlags());
    field.SetRef("P", m_file.Resolve(x.page->page));
  }

  // Rectangle, appearance and the pages' annotation arrays.
  void PlaceWidget(Entry& x) {
    const TElPDFSignatureWidgetProps& wp = x.e.widget;
    TPDFDictionary& field = x.Field();
    TElPDFPageInfo* page = x.page;
    const int rotation = NormalizeRotation(wp.rotation);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!x.e.invisible || x.certification) {
      const int w = wp.autoSize ? AutoSide(wp) : wp.width;
      const int h = wp.autoSize ? AutoSide(wp) : wp.height;
      if (wp.autoPosition) {
        const int pw = page ? page->width : 0, ph = page ? page->height : 0;
        x1 = std::max(0, pw - w - 55);
        y1 = std::max(0, ph - h - 45);
        x2 = std::max(0, pw - 55);
        y2 = std::max(0, ph - 45);
      } else {
        const bool swap = rotation == 90 || rotation == 270;
        x1 = wp.x;
        y1 = wp.y;
        x2 = wp.x + (swap ? h : w);
        y2 = wp.y + (swap ? w : h);
      }
      // Stamps that share their picture and look alike share the whole appearance too: a
      // picture on every page then costs each page little more than its annotation.
      const bool alike = x.e.shareImage && m_docKind == EntryKind::Stamp && m_sharedLook.outer &&
                         m_sharedLook.w == w && m_sharedLook.h == h &&
                         m_sharedLook.rotation == rotation &&
                         m_sharedLook.operationKind == x.e.operationKind &&
                         x.e.widget.imageData.empty() && x.e.widget.customContent.empty();
      if (alike) {
        writer::SubDict(field, "AP").SetRef("N", m_sharedLook.outer);
      } else {
        TPDFIndirect* outer = writer::BuildAppearance(
            m_file, m_deflater, x.e, field, x.popupObj ? x.popupObj->Dict() : nullptr,
            m_usesForm ? m_form : nullptr, w, h, m_doc.compress, m_sharedImage);
        if (x.e.shareImage && m_docKind == EntryKind::Stamp)
          m_sharedLook = {outer, w, h, rotation, x.e.operationKind};
      }
      if (m_docKind != EntryKind::TextNote) field.SetString("DA", "/Helv 0 Tf 0 g");
      writer::SubDict(field, "MK").SetInt("R", rotation);
      if (page) {
        AppendToAnnots(m_file, page->page, x.fieldObj);
        if (x.popupObj) AppendToAnnots(m_file, page->page, x.popupObj);
      }
    }
    if (!(x.reuse && wp.autoPosition)) field.SetRect("Rect", x1, y1, x2, y2);
    if (page) m_file.MarkChanged(m_file.Resolve(page->page));
    // The same widget on every other page.
    if (wp.onAllPages && !x.certification && page)
      for (auto& other : m_doc.Pages())
        if (&other != page) AppendToAnnots(m_file, other.page, x.fieldObj);
  }

  // The catalog's DocMDP permission; every other annotation gets a name to be referred by.
  void SetCertificationPermissions() {
    auto perms = std::make_unique<TPDFDictionary>();
    perms->SetRef("DocMDP", m_sigDict);
    m_catalog->Set("Perms", std::move(perms));
    m_doc.Pages();  // every page's annotations
    for (size_t k = 0; k < m_doc.m_annotations.size(); ++k) {
      if (m_doc.m_annotations[k]->Has("NM")) continue;
      m_doc.m_annotations[k]->SetString("NM", UniqueName());
      if (m_doc.m_annotationOwners[k]) m_file.MarkChanged(m_doc.m_annotationOwners[k]);
    }
  }

  TElPDFDocument& m_doc;
  TPDFFile& m_file;
  const EntryKind m_docKind;
  const bool m_usesForm;
  TPDFIndirect* m_catalogObj = nullptr;
  TPDFDictionary* m_catalog = nullptr;
  TPDFDictionary* m_form = nullptr;  // with m_usesForm only
  TPDFArray* m_fields = nullptr;
  std::set<std::string> m_usedNames;
  int m_nextFreeName = 1;  // no lower number is free any more
  TPDFIndirect* m_sigDict = nullptr;
  TDeflater m_deflater;                   // one for every picture and stream of the pass
  TPDFIndirect* m_sharedImage = nullptr;  // the picture entries with shareImage draw
  struct SharedLook {
    TPDFIndirect* outer = nullptr;
    int w = 0, h = 0, rotation = 0, operationKind = 0;
  } m_sharedLook;  // the appearance alike stamps with shareImage draw
};

void TElPDFDocument::WritePass(const std::vector<TElPDFSignature*>& fresh) {
  writer::TWritePass(*this, fresh.front()->kind).Run(fresh);
}

}  // namespace seal::engine
