// The query operations: FileHash, GetSignCount, GetSealCount, VerifySign. Files are opened for
// reading and writing with writers denied, as every call of the library does, and never changed.
#include <stdexcept>

#include "engine/crypto.h"
#include "engine/document.h"
#include "merge/merge.h"
#include "merge/seal_description.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

using engine::TElPDFDocument;
using platform::File;
using platform::OpenMode;

struct ReadSession {
  explicit ReadSession(const std::string& path, OpenMode mode = OpenMode::ReadWriteDenyWrite,
                       const std::string& password = {})
      : file(File::Open(path, mode)) {
    doc.FileLayer().SetPassword(password);
    doc.Open(file, engine::OpenMode::Quick);
  }
  ~ReadSession() {
    try {
      if (doc.IsOpen()) doc.Close(false);
    } catch (...) {
    }
  }
  File file;
  TElPDFDocument doc;
};

}  // namespace

HashResult FileHash(const std::string& path, bool readOnly,
                    const std::function<void(int64_t done, int64_t total)>& progress,
                    const std::string& password) {
  ReadSession s(path, readOnly ? OpenMode::ReadOnly : OpenMode::ReadWriteDenyWrite, password);
  HashResult r;
  int64_t n = s.file.Size();
  if (!s.doc.SealRecords().empty()) {
    const Record record = ParseRecord(s.doc.SealRecords().front().record);
    if (!record.hasRoot) {
      r.result = 1;
      return r;
    }
    if (auto size = RecordSignSize(record)) n = *size;
  }
  // Streamed in large blocks while the file is still held, so no writer can slip in between.
  r.prefixLength = std::min(n, s.file.Size());
  r.digest = engine::HexUpper(engine::HashFileRanges(s.file, {{0, r.prefixLength}},
                                                     engine::DigestAlgorithm::SHA1, progress));
  r.result = 0;
  return r;
}

int GetSignCount(const std::string& path) {
  ReadSession s(path);
  return int(s.doc.LoadedSignatures().size());
}

int GetSealCount(const std::string& path) {
  ReadSession s(path);
  return int(s.doc.SealRecords().size());
}

int VerifySign(const std::string& path, int number) {
  ReadSession s(path);
  const auto& sigs = s.doc.LoadedSignatures();
  if (sigs.empty()) return 1;
  if (number > int(sigs.size()))
    throw std::out_of_range("signature " + std::to_string(number) + " does not exist");
  if (number > 0) return s.doc.Validate(*sigs[size_t(number - 1)]) ? 0 : 1;
  if (number < 0) return 1;
  int result = 1;
  for (auto* sig : sigs) {
    if (!s.doc.Validate(*sig)) return 1;
    result = 0;
  }
  return result;
}

}  // namespace seal::merge
