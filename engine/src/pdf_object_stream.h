#pragma once
// An object stream's member list, read once and shared by object loading and the revision
// history, so that both apply the same limits to hostile headers.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdf_objects.h"

namespace seal::engine {

class TPDFFile;

class TPDFObjectStream {
 public:
  // Decodes the container and reads its header. Any fault fails with "Invalid object stream"
  // carrying offset (-1 when unknown) and the container's number.
  TPDFObjectStream(TPDFFile& file, const TPDFIndirect* container, int64_t offset);

  // Index of the member with this number, trying the hint first; -1 when there is none.
  int Find(int number, int hint) const;
  // The member's value, or nullptr when its text is empty; a stray "]" or ">>" fails with
  // "Bad object". Decodes the container again when its data was released.
  std::unique_ptr<TPDFObject> Read(int index, int number, int container);
  // Bytes of the decoded data, decoding it again when it was released.
  std::string Text(int64_t at, size_t length);
  // Drops the decoded data (the member list stays): a large file has many containers, and their
  // members are read once each, mostly in order.
  void ReleaseData() { std::string().swap(m_data); }

 private:
  std::string Decode() const;

  TPDFFile* m_file;
  const TPDFStream* m_stream;
  std::string m_data;
  int64_t m_first = 0;
  std::vector<std::pair<int, uint32_t>> m_members;  // number, offset relative to m_first
};

}  // namespace seal::engine
