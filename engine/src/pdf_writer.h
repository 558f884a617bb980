#pragma once
// Writers of a TPDFFile: the incremental update (the normal case) and the full rewrite.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf_file.h"

namespace seal::engine {

// Buffered appending output at a file position; flushes in large blocks.
class TPDFOutput {
 public:
  TPDFOutput(platform::File& file, int64_t at) : m_file(file), m_pos(at), m_flushed(at) {}
  void Put(const std::string& s) {
    m_buf += s;
    m_pos += int64_t(s.size());
    if (m_buf.size() >= (1u << 20)) Flush();
  }
  int64_t Pos() const { return m_pos; }
  bool Started() const { return m_started; }
  void Flush();

 private:
  platform::File& m_file;
  std::string m_buf;
  int64_t m_pos;
  int64_t m_flushed;
  bool m_started = false;
};

// "n g obj" ... "endobj" as the writers emit it: kept whitespace, or a line break where none.
// Every nested object records its position, given that the text lands at file offset `at`.
std::string SerializeIndirect(const TPDFIndirect& object, const std::string& lineBreak, int64_t at);

class TPDFIncrementalWriter {
 public:
  explicit TPDFIncrementalWriter(TPDFFile& file) : m_file(file) {}
  void Save(const ProgressFn& progress);

 private:
  struct Written {
    int number, generation;
    int64_t offset;
  };
  std::string ClassicTable(const std::vector<Written>& written, int64_t xrefAt);
  std::string XrefStream(const std::vector<Written>& written, int64_t at, int& streamNumber);

  TPDFFile& m_file;
};

class TPDFFullWriter {
 public:
  explicit TPDFFullWriter(TPDFFile& file) : m_file(file) {}
  // Rewrites the document; the file is reopened afterwards, so earlier object pointers are gone.
  void Save(const ProgressFn& progress);

 private:
  TPDFFile& m_file;
};

}  // namespace seal::engine
