/*
 * Parses an object stream's header once, at construction, into pairs of member number and offset.
 * It then serves each member on demand by parsing the slice of decoded data between that member's
 * offset and the next one. The decoded data can be released. Text and Read decode it again when it
 * is empty, while the member list and m_first survive the release.
 */
#include "pdf_object_stream.h"

#include <algorithm>

#include "engine/errors.h"
#include "pdf_file_internal.h"
#include "pdf_parser.h"

namespace seal::engine {

TPDFObjectStream::TPDFObjectStream(TPDFFile& file, const TPDFIndirect* container, int64_t offset)
    : m_file(&file), m_stream(container ? container->Stream() : nullptr) {
  const int number = container ? container->Number() : -1;
  const TPDFStream* s = m_stream;
  if (!s || s->GetName("Type") != "ObjStm")
    throw EElPDFError("Invalid object stream", offset, number);
  m_data = Decode();
  const int n = s->GetInt("N", -1);
  m_first = s->GetInt("First", -1);
  // Bounds N by half the decoded size, so a huge count fails before the header loop runs. First
  // must fall within the data.
  if (n < 0 || m_first < 0 || m_first > int64_t(m_data.size()) || size_t(n) > m_data.size() / 2)
    throw EElPDFError("Invalid object stream", offset, number);
  TPDFSource header(m_data.substr(0, size_t(m_first)));
  TPDFParser parser(&file, header);
  try {
    parser.ReadTrail();
    for (int i = 0; i < n; ++i) {
      auto num = parser.ReadValue(1);
      auto off = parser.ReadValue(1);
      auto* a = num->As<TPDFReal>();
      auto* b = off->As<TPDFReal>();
      if (!a || !b || !a->IsInteger() || !b->IsInteger() || a->Value() < 0 || b->Value() < 0 ||
          a->Value() > kMaxObjectNumber || b->Value() > double(m_data.size()))
        throw EElPDFError("Invalid object stream");
      m_members.emplace_back(a->AsInt(), uint32_t(b->AsInt64()));
    }
  } catch (const EElPDFError&) {
    throw EElPDFError("Invalid object stream", offset, number);
  }
}

std::string TPDFObjectStream::Decode() const { return m_stream->DecodedData(); }

// Checking the hint first avoids the linear scan when the caller already knows the index. The scan
// returns the first member with that number.
int TPDFObjectStream::Find(int number, int hint) const {
  if (hint >= 0 && size_t(hint) < m_members.size() && m_members[size_t(hint)].first == number)
    return hint;
  for (size_t i = 0; i < m_members.size(); ++i)
    if (m_members[i].first == number) return int(i);
  return -1;
}

std::string TPDFObjectStream::Text(int64_t at, size_t length) {
  if (m_data.empty()) m_data = Decode();
  if (at < 0 || size_t(at) > m_data.size()) return {};
  return m_data.substr(size_t(at), length);
}

std::unique_ptr<TPDFObject> TPDFObjectStream::Read(int index, int number, int container) {
  if (index < 0 || size_t(index) >= m_members.size()) return nullptr;
  if (m_data.empty()) m_data = Decode();
  const size_t at = size_t(index);
  // Offsets are relative to First. With First 20 and member offsets 0 and 15, member 0 spans bytes
  // 20 to 35.
  const int64_t begin = m_first + m_members[at].second;
  int64_t end = int64_t(m_data.size());
  // Members normally follow each other; one listed out of order is read to the end.
  if (at + 1 < m_members.size() && m_first + m_members[at + 1].second > begin)
    end = std::min(end, m_first + m_members[at + 1].second);
  if (begin >= end) return nullptr;
  TPDFSource src(m_data.substr(size_t(begin), size_t(end - begin)));
  TPDFParser parser(m_file, src);
  try {
    parser.ReadTrail();
    return parser.ReadMemberValue(container, begin);
  } catch (const EElPDFParseError& e) {
    // Positions inside the member mean nothing alone: name the member instead.
    throw EElPDFParseError(e.what(), begin, number);
  }
}

}  // namespace seal::engine
