#pragma once
// Reads the cross-reference chain of a file: the tail, classic tables and cross-reference
// streams, following /Prev; builds the object table of the TPDFFile.
#include <memory>
#include <string>
#include <vector>

#include "engine/pdf_file.h"

namespace seal::engine {

class TPDFParser;

// One parsed cross-reference section with its trailer.
struct TPDFXref {
  std::vector<TPDFXrefEntry> entries;
  std::unique_ptr<TPDFDictionary> trailer;
  bool stream = false;
};

class TPDFXrefReader {
 public:
  explicit TPDFXrefReader(TPDFFile& file) : m_file(file) {}
  void Read(const ProgressFn& progress);

  // The startxref offset from the last 1024 bytes ("%%EOF" found walking backwards).
  static bool FindStartXref(const std::string& tail, int64_t& offset);
  TPDFXref ReadSection(int64_t offset);

 private:
  void ReadTable(TPDFParser& parser, TPDFXref& section);
  void ReadStream(TPDFIndirect& object, TPDFXref& section);
  void BuildTable(std::vector<TPDFXrefEntry>& all);

  TPDFFile& m_file;
};

}  // namespace seal::engine
