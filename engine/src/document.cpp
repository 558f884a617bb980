#include "engine/document.h"

#include <algorithm>

#include "engine/errors.h"
#include "sig_internal.h"

namespace seal::engine {

int TElPDFSignatureWidgetProps::AnnotationFlags() const {
  return (print ? 4 : 0) | (noZoom ? 8 : 0) | (noRotate ? 16 : 0) | (noView ? 32 : 0) |
         (readOnly ? 64 : 0) | (locked ? 128 : 0) | (toggleNoView ? 256 : 0);
}

TElPDFDocument::TElPDFDocument() = default;
TElPDFDocument::~TElPDFDocument() = default;

void TElPDFDocument::Reset() {
  m_entries.clear();
  m_loadedSignatures.clear();
  m_sealRecords.clear();
  m_emptyFields.clear();
  m_sigFieldNames.clear();
  m_pages.clear();
  m_pageWalk = {};
  m_annotations.clear();
  m_annotationOwners.clear();
  m_textNotes.clear();
  m_removeSignatures.clear();
  m_removeSeals.clear();
  m_pendingSignature.reset();
}

void TElPDFDocument::Open(platform::File& file, OpenMode mode) {
  if (m_file.IsOpen()) m_file.Close();
  Reset();
  try {
    m_file.Open(file, onProgress);
    // An encrypted file shows its fields only once decrypted.
    if (!m_file.IsEncrypted() || m_file.CanDecrypt()) ScanFields();
    // A quick open has no pages: the walk counts as done.
    if (mode == OpenMode::Quick) m_pageWalk.started = true;
  } catch (...) {
    // A failed open leaves the document closed.
    m_file.Close();
    Reset();
    throw;
  }
}

void TElPDFDocument::Close(bool save) {
  struct Detach {
    TElPDFDocument* doc;
    ~Detach() {
      doc->m_file.Close();
      doc->Reset();
    }
  } detach{this};
  if (!save || !m_file.IsOpen()) return;

  std::vector<TElPDFSignature*> fresh;
  for (auto& e : m_entries)
    if (!e->IsLoaded()) fresh.push_back(e.get());

  // Certification cannot cover template pages.
  if (!fresh.empty() && m_entries.front()->certificationLevel == 1 && sig::HasTemplates(m_file))
    throw EElPDFError("Unsupported document format");

  RemovalPass();
  // Everything is built, signed and checked in memory first and then written once, so a
  // failure or a stop at any point before leaves the file untouched. A document is never
  // rewritten in place: with nothing queued and nothing changed, nothing is written.
  if (!fresh.empty()) WritePass(fresh);
  if (!m_file.HasChanges()) return;
  TPDFUpdate update = m_file.BuildUpdate(onProgress);
  if (onSaveStep) onSaveStep(SaveStep::Built);
  if (m_pendingSignature) SignUpdate(update);
  m_file.CommitUpdate(update, onSaveStep);
}

int TElPDFDocument::AddSignature() {
  if (!m_file.IsOpen()) throw EElPDFError("Document is not opened");
  if (m_file.IsEncrypted()) throw EElPDFError("Cannot sign encrypted document");
  m_entries.push_back(std::make_unique<TElPDFSignature>(this));
  return int(m_entries.size()) - 1;
}

TElPDFSignature& TElPDFDocument::Signature(int index) {
  if (index < 0 || size_t(index) >= m_entries.size()) throw EElPDFError("Invalid index");
  return *m_entries[size_t(index)];
}

int TElPDFDocument::SignatureCount() const { return int(m_entries.size()); }

bool TElPDFDocument::IsSigned() const { return SignatureCount() > 0; }

bool TElPDFDocument::HasAnnotationOfOperationKind(int kind) {
  Pages();
  for (TPDFDictionary* a : m_annotations) {
    auto* n = a->LookupAs<TPDFReal>("VQTType");
    if (n && n->AsInt() == kind) return true;
  }
  return false;
}

void TElPDFDocument::RemoveSignature(int index) {
  if (index < 0 || size_t(index) >= m_entries.size() || !m_entries[size_t(index)]->IsLoaded())
    throw EElPDFError("Invalid index");
  m_removeSignatures.push_back(index);
}

void TElPDFDocument::RemoveSealRecord(int index) {
  if (index < 0 || size_t(index) >= m_sealRecords.size()) throw EElPDFError("Invalid index");
  m_removeSeals.push_back(index);
}

std::string FreeSignatureName(const std::set<std::string>& used) {
  int from = 1;
  return FreeSignatureName(used, from);
}

std::string FreeSignatureName(const std::set<std::string>& used, int& from) {
  for (from = std::max(from, 1);; ++from) {
    std::string name = "Signature" + std::to_string(from);
    if (!used.count(name)) return name;
  }
}

}  // namespace seal::engine
