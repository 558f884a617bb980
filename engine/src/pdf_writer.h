#pragma once
// The incremental writer of a TPDFFile: the update is built in memory, then appended at once.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf_file.h"

namespace seal::engine {

// "n g obj" ... "endobj" as the writer emits it: kept whitespace, or a line break where none.
// Every nested object records its position, given that the text lands at file offset `at`.
std::string SerializeIndirect(const TPDFIndirect& object, const std::string& lineBreak, int64_t at);

class TPDFIncrementalWriter {
 public:
  explicit TPDFIncrementalWriter(TPDFFile& file) : m_file(file) {}
  TPDFUpdate Build(const ProgressFn& progress);
  void Commit(const TPDFUpdate& update, const SaveStepFn& step);

 private:
  using Written = TPDFUpdate::Written;
  // The trailer as the update writes it: /Size past every written number, /Prev the old
  // startxref, no /XRefStm (the update has no hybrid section).
  void UpdateTrailer(TPDFDictionary& trailer, const std::vector<Written>& written) const;
  std::string ClassicTable(const std::vector<Written>& written, const TPDFDictionary& trailer,
                           int64_t xrefAt) const;
  std::string XrefStream(const std::vector<Written>& written, const TPDFDictionary& trailer,
                         int64_t at, int& streamNumber) const;

  TPDFFile& m_file;
};

}  // namespace seal::engine
