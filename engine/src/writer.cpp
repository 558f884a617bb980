// The write pass: turns the queued entries into fields, annotations and appearances. Everything
// is built in memory; the caller saves the update afterwards, so a failure here writes nothing.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "engine/errors.h"
#include "writer_internal.h"

namespace seal::engine {

using writer::NormalizeRotation;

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
  array.SetDirty();
}

// The form's (or catalog's) Fields array; creates a direct one when missing and create is set.
TPDFArray* FieldsOf(TPDFFile& file, TPDFDictionary& holder, bool create) {
  TPDFObject* v = holder.Find("Fields");
  if (!v) {
    if (!create) return nullptr;
    holder.SetDirty();
    return static_cast<TPDFArray*>(holder.Set("Fields", std::make_unique<TPDFArray>()));
  }
  if (auto* arr = v->As<TPDFArray>()) {
    holder.SetDirty();
    return arr;
  }
  TPDFIndirect* ind = ResolveRef(v);
  auto* arr = ind && ind->Object() ? ind->Object()->As<TPDFArray>() : nullptr;
  if (!arr) throw EElPDFError(kInvalidForm);
  file.MarkChanged(ind);
  return arr;
}

void AppendToAnnots(TPDFFile& file, TPDFIndirect* pageObj, const TPDFIndirect* annot) {
  TPDFDictionary* page = pageObj->Dict();
  TPDFObject* v = page->Find("Annots");
  TPDFArray* arr = v ? v->As<TPDFArray>() : nullptr;
  if (arr) {
    page->SetDirty();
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

// Rebuilds every compound object inside the objects about to be written, so that edits made
// to nested direct values reach the file.
void MarkDirtyDeep(TPDFObject* o, int depth = 0) {
  if (!o || depth > 64) return;
  if (auto* ind = o->As<TPDFIndirect>()) return MarkDirtyDeep(ind->Object(), depth + 1);
  if (auto* a = o->As<TPDFArray>()) {
    a->SetDirty();
    for (size_t i = 0; i < a->Count(); ++i) MarkDirtyDeep(a->At(i), depth + 1);
    return;
  }
  TPDFDictionary* d = o->As<TPDFDictionary>();
  if (!d) d = o->As<TPDFStream>();
  if (!d) return;
  d->SetDirty();
  for (size_t i = 0; i < d->Count(); ++i) MarkDirtyDeep(d->ValueAt(i), depth + 1);
}

std::string UniqueName() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += kHex[rd() & 15];
  }
  return s;
}

int AutoSide(const TElPDFSignatureWidgetProps& p) {
  if (p.fixedAutoSize) return 70;
  return int(std::ceil(p.titleFontSize)) * 2 + int(std::ceil(p.sectionFontSize)) * 2 +
         int(std::ceil(p.textFontSize)) * 6 + 8;
}

}  // namespace

void TElPDFDocument::WritePass(const std::vector<TElPDFSignature*>& fresh) {
  m_file.SetLineBreak("\r\n");
  const EntryKind docKind = fresh.front()->kind;
  const bool usesForm = docKind == EntryKind::Signature || docKind == EntryKind::SealRecord;

  TPDFIndirect* rootObj = ResolveRef(m_file.Trailer().Find("Root"));
  TPDFDictionary* catalog =
      rootObj && rootObj->Object() ? rootObj->Object()->As<TPDFDictionary>() : nullptr;
  if (!catalog) throw EElPDFError("Invalid ROOT entry");
  m_file.MarkChanged(rootObj);

  TPDFDictionary* form = nullptr;
  TPDFArray* fields = nullptr;
  if (usesForm) {
    TPDFObject* v = catalog->Find("AcroForm");
    if (!v) {
      TPDFIndirect* ind = m_file.NewDictionary();
      catalog->SetRef("AcroForm", ind);
      form = ind->Dict();
    } else if (v->As<TPDFRef>()) {
      TPDFIndirect* ind = ResolveRef(v);
      form = ind && ind->Object() ? ind->Object()->As<TPDFDictionary>() : nullptr;
      if (!form) throw EElPDFError(kInvalidForm);
      m_file.MarkChanged(ind);
    } else if ((form = v->As<TPDFDictionary>()) == nullptr) {
      throw EElPDFError(kInvalidForm);
    }
    fields = FieldsOf(m_file, *form, true);
  } else {
    // Stamps and notes live only in the pages' annotation arrays.
    fields = FieldsOf(m_file, *catalog, false);
    if (!fields)
      fields = m_file.NewIndirect(std::make_unique<TPDFArray>())->Object()->As<TPDFArray>();
  }

  if (docKind == EntryKind::Signature) {
    TPDFObject* flags = form->Lookup("SigFlags");
    if (flags && !flags->As<TPDFReal>()) throw EElPDFError(kInvalidForm);
    form->SetInt("SigFlags", 3);
    form->SetString("DA", "/Helv 0 Tf 0 g ");
    TPDFDictionary& dr = writer::SubDict(*form, "DR");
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

  for (size_t i = 1; i < m_entries.size(); ++i)
    if (m_entries[i]->certificationLevel == 1)
      throw EElPDFError(
          "There is only one MDP signature allowed (it should be a first signature over a "
          "document)");

  // Seal fields count as taken too: a generated name equal to an existing seal's would merge the
  // two seals into one record when the document is read back.
  std::set<std::string> usedNames(m_sigFieldNames.begin(), m_sigFieldNames.end());
  for (const auto& r : m_sealRecords) usedNames.insert(r.fieldName);
  TPDFIndirect* sigDict = nullptr;
  for (TElPDFSignature* e : fresh) {
    const bool certification = e->certificationLevel == 1;
    const bool note = docKind == EntryKind::TextNote;

    // a. The field (and a note's popup).
    TPDFIndirect* fieldObj = nullptr;
    const bool reuse =
        e->reuseField && (e->fieldIndirect || (e->fieldObject && e->fieldObject->Owner()));
    if (reuse) {
      fieldObj = e->fieldIndirect ? e->fieldIndirect : e->fieldObject->Owner();
      m_file.MarkChanged(fieldObj);
    } else {
      fieldObj = m_file.NewDictionary();
      AppendRef(*fields, fieldObj);
    }
    TPDFDictionary& field = *fieldObj->Dict();
    e->fieldIndirect = fieldObj;
    e->fieldObject = &field;
    TPDFIndirect* popupObj = nullptr;
    if (note) {
      popupObj = m_file.NewDictionary();
      AppendRef(*fields, popupObj);
      popupObj->Dict()->SetRef("P", fieldObj);
      field.SetRef("Popup", popupObj);
    }

    // b. PDF signatures need a handler able to sign.
    if (docKind == EntryKind::Signature) BindSecurityHandler(*e);

    // c. Field keys and name.
    if (!reuse) {
      if (docKind == EntryKind::Signature) field.SetName("FT", "Sig");
      field.SetInt("VQTType", e->operationKind);
      if (e->kind == EntryKind::SealRecord && !e->sealRecord.empty())
        field.SetString(e->embedImage ? "VQTSign" : "VQTSign1", e->sealRecord, true);
      std::string name = e->fieldName;
      if (name.empty()) {
        for (int n = 1;; ++n) {
          name = "Signature" + std::to_string(n);
          if (!usedNames.count(name)) break;
        }
        e->fieldName = name;
      }
      usedNames.insert(name);
      // A text string like every other reader expects: UTF-16 for names outside ASCII.
      field.SetText("T", note ? e->signerName : name);
    }

    // d. A certification locks its own field.
    if (certification) {
      TPDFIndirect* lock = m_file.NewDictionary();
      TPDFDictionary& l = *lock->Dict();
      auto* names = static_cast<TPDFArray*>(l.Set("Fields", std::make_unique<TPDFArray>()));
      names->AddString(EncodeTextString(e->fieldName));
      l.SetName("Action", "Include");
      l.SetName("Type", "SigFieldLock");
      field.SetRef("Lock", lock);
    }

    // e, f. The page and the annotation keys.
    TElPDFPageInfo* page = nullptr;
    if (!m_pages.empty()) {
      e->pageIndex = std::clamp(e->pageIndex, 0, int(m_pages.size()) - 1);
      page = &m_pages[size_t(e->pageIndex)];
      field.SetName("Type", "Annot");
      field.SetName("Subtype", docKind == EntryKind::Signature ? "Widget"
                               : note                          ? "Text"
                                                               : "Stamp");
      field.SetInt("F", note ? 28 : e->widget.AnnotationFlags());
      field.SetRef("P", page->page);
    }

    // g. Geometry and appearance.
    const TElPDFSignatureWidgetProps& wp = e->widget;
    const int rotation = NormalizeRotation(wp.rotation);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!e->invisible || certification) {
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
      writer::BuildAppearance(m_file, *e, field, popupObj ? popupObj->Dict() : nullptr,
                              usesForm ? form : nullptr, w, h, compress);
      if (!note) field.SetString("DA", "/Helv 0 Tf 0 g");
      writer::SubDict(field, "MK").SetInt("R", rotation);
      if (page) {
        AppendToAnnots(m_file, page->page, fieldObj);
        if (popupObj) AppendToAnnots(m_file, page->page, popupObj);
      }
    }

    // h. Rectangle.
    if (!(reuse && wp.autoPosition)) field.SetRect("Rect", x1, y1, x2, y2);
    if (page) m_file.MarkChanged(page->page);

    // i. The same widget on every other page.
    if (wp.onAllPages && !certification && page)
      for (auto& other : m_pages)
        if (&other != page) AppendToAnnots(m_file, other.page, fieldObj);

    // j. One signature dictionary per close.
    if (docKind == EntryKind::Signature) {
      if (!sigDict) sigDict = CreateSignatureDictionary(*e);
      if (sigDict) field.SetRef("V", sigDict);
    }

    // k. Certification permissions; every other annotation gets a name to be referred by.
    if (certification && sigDict) {
      auto perms = std::make_unique<TPDFDictionary>();
      perms->SetRef("DocMDP", sigDict);
      catalog->Set("Perms", std::move(perms));
      for (size_t k = 0; k < m_annotations.size(); ++k) {
        if (m_annotations[k]->Has("NM")) continue;
        m_annotations[k]->SetString("NM", UniqueName());
        if (m_annotationOwners[k]) m_file.MarkChanged(m_annotationOwners[k]);
      }
    }
  }

  for (TPDFIndirect* changed : m_file.Changed()) MarkDirtyDeep(changed);
}

}  // namespace seal::engine
