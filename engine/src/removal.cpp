// Taking seals and signatures off a document: the field leaves the form, its appearance is
// blanked and the annotation stays on its page, invisible.
#include <deque>

#include "engine/document.h"
#include "engine/errors.h"

namespace seal::engine {

namespace {

// Creates a new 100 by 100 form XObject with empty resources whose content is only a comment. It
// becomes the field's only normal appearance, and any earlier /AP dictionary is replaced.
void BlankAppearance(TPDFFile& file, TPDFDictionary& field) {
  TPDFIndirect* blank = file.NewStream();
  TPDFStream& s = *blank->Stream();
  s.SetName("Subtype", "Form");
  s.SetName("Type", "XObject");
  s.SetRect("BBox", 0, 0, 100, 100);
  s.Set("Resources", std::make_unique<TPDFDictionary>());
  s.SetData("% DSBlank\r\n");
  auto ap = std::make_unique<TPDFDictionary>();
  ap->SetRef("N", blank);
  field.Set("AP", std::move(ap));
}

// The signature dictionary a field's V refers to.
TPDFObjectId SignatureOf(TPDFDictionary& field) {
  // Yields an empty id when V is missing or is not a reference.
  TPDFObject* v = field.Find("V");
  TPDFRef* ref = v ? v->As<TPDFRef>() : nullptr;
  return ref ? ref->Id() : TPDFObjectId{};
}

}  // namespace

// Consumes the pending removal lists and walks /AcroForm /Fields once. Both queues are matched in
// order: a field is taken only if it matches the front of the seal queue (seal key plus decoded
// /T) or of the signature queue (V's target id). Entries must therefore be queued in the order
// their fields appear. Returns whether any field was removed.
bool TElPDFDocument::RemovalPass() {
  if (m_removeSignatures.empty() && m_removeSeals.empty()) return false;
  std::deque<std::string> seals;
  for (int i : m_removeSeals) seals.push_back(m_sealRecords[size_t(i)].fieldName);
  std::deque<TPDFObjectId> signatures;
  for (int i : m_removeSignatures) signatures.push_back(m_entries[size_t(i)]->dictionary);
  // The pending lists are cleared before the form is checked, so they are dropped even when no
  // Fields array exists.
  m_removeSeals.clear();
  m_removeSignatures.clear();

  TPDFDictionary* root = m_file.Root();
  TPDFObject* formValue = root ? root->Find("AcroForm") : nullptr;
  TPDFDictionary* form = DerefDict(formValue);
  TPDFObject* fieldsValue = form ? form->Find("Fields") : nullptr;
  auto* fields = DerefAs<TPDFArray>(fieldsValue);
  if (!fields) return false;

  bool removed = false;
  // i advances only when the field stays, because Remove shifts the next field into slot i.
  for (size_t i = 0; i < fields->Count();) {
    TPDFObject* item = fields->At(i);
    TPDFDictionary* field = DerefDict(item);
    if (!field || (seals.empty() && signatures.empty())) {
      ++i;
      continue;
    }
    bool take = false;
    const bool sealField = field->Has("VQTSign") || field->Has("VQTSign1");
    if (sealField && !seals.empty() && DecodeTextString(field->GetString("T")) == seals.front()) {
      field->Remove("VQTSign");
      field->Remove("VQTSign1");
      seals.pop_front();
      take = true;
    } else if (!signatures.empty() && signatures.front() &&
               SignatureOf(*field) == signatures.front()) {
      // An existing non-numeric SigFlags aborts the pass with an error. A missing one is set to 1,
      // and an existing number is left alone.
      TPDFObject* flags = form->Lookup("SigFlags");
      if (flags && !flags->As<TPDFReal>()) throw EElPDFError("Invalid AcroForm entry");
      if (!flags) form->SetInt("SigFlags", 1);
      field->Remove("V");
      signatures.pop_front();
      take = true;
    }
    if (!take) {
      ++i;
      continue;
    }
    BlankAppearance(m_file, *field);
    // Only a field held by reference is marked here; a direct field changes together with its
    // Fields array, which is marked below.
    if (auto* ref = item->As<TPDFRef>()) m_file.MarkChanged(ref->Resolve());
    fields->Remove(i);
    removed = true;
  }
  // Marks the containers that changed: the Fields array and AcroForm when they are indirect, and
  // the catalog when AcroForm sits directly inside it.
  if (removed) {
    TPDFIndirect* fieldsOwner =
        fieldsValue->As<TPDFRef>() ? fieldsValue->As<TPDFRef>()->Resolve() : nullptr;
    TPDFIndirect* formOwner =
        formValue->As<TPDFRef>() ? formValue->As<TPDFRef>()->Resolve() : nullptr;
    if (fieldsOwner) m_file.MarkChanged(fieldsOwner);
    if (formOwner) m_file.MarkChanged(formOwner);
    TPDFObject* rootValue = m_file.Trailer().Find("Root");
    if (!formOwner && rootValue && rootValue->As<TPDFRef>()) {
      m_file.MarkChanged(rootValue->As<TPDFRef>()->Resolve());
    }
  }
  return removed;
}

}  // namespace seal::engine
