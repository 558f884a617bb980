// The writing operations: MergeSeal, MergeSealByFileName, MergeFile and AdobeMerge.

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/packet_codec.h"
#include "merge/merge.h"
#include "merge/seal_description.h"
#include "placement.h"
#include "platform/file.h"
#include "platform/temp.h"

namespace seal::merge {
namespace {

using engine::TElPDFDocument;
using platform::File;
using platform::OpenMode;

// One document over one file for the length of a call; closed without saving unless Save ran.
class WriteSession {
 public:
  explicit WriteSession(const std::string& path)
      : m_temp(platform::CreateTempFile(".bmp")),
        m_file(File::Open(path, OpenMode::ReadWriteDenyWrite)),
        m_size(m_file.Size()) {
    m_doc.Open(m_file, engine::OpenMode::Full);
  }
  ~WriteSession() {
    if (m_doc.IsOpen()) {
      try {
        m_doc.Close(false);
      } catch (...) {
      }
    }
  }
  TElPDFDocument& Document() { return m_doc; }
  int64_t OpenedSize() const { return m_size; }
  const std::string& TempImage() const { return m_temp.Path(); }

  // With nothing placed the file is left alone: saving would rewrite an unsealed document in
  // full and change bytes a caller may already have signed.
  MergeReport Save(const SealPlacer& placer) {
    m_doc.Close(!placer.Placed().empty());
    MergeReport r;
    r.result = 0;
    r.sizeBefore = m_size;
    r.sizeAfter = m_file.Size();
    r.placed = placer.Placed();
    return r;
  }
  MergeReport Nothing() {
    m_doc.Close(false);
    MergeReport r;
    r.sizeBefore = r.sizeAfter = m_size;
    return r;
  }

 private:
  platform::TempFileGuard m_temp;
  File m_file;
  int64_t m_size;
  TElPDFDocument m_doc;
};

}  // namespace

// Every element is placed before anything is written: when one fails, the exception leaves the
// session closed without saving, so a retry never finds half of an earlier call in the file.
MergeReport MergeSeal(const std::string& path, const std::string& description64) {
  WriteSession session(path);
  const Description d = ParseDescription(engine::DecodeText(description64));
  if (!d.hasRoot || d.elements.empty()) return session.Nothing();
  SealPlacer placer(session.Document(), session.TempImage());
  for (const SealElement& e : d.elements) {
    const std::string record = BuildRecord(e, session.OpenedSize());
    placer.Place(e, record, e.SealImage().value_or(""));
  }
  return session.Save(placer);
}

MergeReport MergeSealByFileName(const std::string& path, const std::string& name,
                                const std::string& library64) {
  WriteSession session(path);
  const Library lib = ParseLibrary(engine::DecodeText(library64));
  if (!lib.hasRoot) return session.Nothing();
  SealPlacer placer(session.Document(), session.TempImage());
  for (const LibraryEntry& entry : lib.entries) {
    if (!entry.name || *entry.name != name) continue;
    const std::string record = BuildLibraryRecord(entry, lib.sealImage, session.OpenedSize());
    placer.Place(entry.element, record, lib.sealImage.value_or(""), true);
  }
  // Done (0) even when no entry matched; nothing is written then.
  return session.Save(placer);
}

MergeReport MergeFile(const std::string& target, const std::string& source) {
  std::vector<std::string> records;
  {
    File src = File::Open(source, OpenMode::ReadWriteDenyWrite);
    TElPDFDocument doc;
    doc.Open(src, engine::OpenMode::Quick);
    for (const auto& r : doc.SealRecords()) records.push_back(r.record);
    doc.Close(false);
  }
  if (records.empty()) {
    MergeReport r;
    return r;
  }
  WriteSession session(target);
  SealPlacer placer(session.Document(), session.TempImage());
  for (const std::string& text : records) {
    const Record record = ParseRecord(text);
    if (!record.hasRoot) return session.Nothing();
    for (const SealElement& v : record.elements) placer.Place(v, text, v.SealImage().value_or(""));
  }
  return session.Save(placer);
}

int64_t AdobeMerge(const std::string& path, const std::string& update64) {
  File file = File::Open(path, OpenMode::ReadWriteDenyWrite);
  // Every line, the last included, ends in CR LF before decoding; the decoder skips line breaks
  // anyway, so the normalisation cannot change the bytes.
  const std::string bytes = engine::DecodeText(update64);
  const int64_t size = file.Size();
  if (bytes.empty()) return 0;
  int64_t startBefore = -1;
  try {
    TElPDFDocument before;
    before.Open(file, engine::OpenMode::Quick);
    startBefore = before.FileLayer().LastStartXref();
    before.Close(false);
  } catch (const std::exception&) {
    // Unreadable already: the document must at least open once the bytes are appended.
  }
  try {
    file.WriteAt(size, bytes.data(), bytes.size());
    // Bytes that leave the document unreadable (a whole other PDF, garbage) are taken back. An
    // update's cross-reference section lies in the update; a comment leaves the old one last.
    std::string problem;
    try {
      TElPDFDocument check;
      check.Open(file, engine::OpenMode::Quick);
      const int64_t start = check.FileLayer().LastStartXref();
      check.Close(false);
      if (startBefore >= 0 && start != startBefore && start < size)
        problem = "its cross-reference section is not in the appended bytes";
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty())
      throw engine::EElPDFError("the appended bytes leave the document unreadable: " + problem);
    file.Sync();
  } catch (...) {
    file.Truncate(size);
    throw;
  }
  return int64_t(bytes.size());
}

}  // namespace seal::merge
