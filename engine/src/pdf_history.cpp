#include "engine/pdf_history.h"

#include <algorithm>
#include <set>

#include "engine/errors.h"
#include "pdf_parser.h"
#include "pdf_xref_reader.h"

namespace seal::engine {

std::vector<TPDFSection> ReadSections(TPDFFile& file) {
  std::vector<TPDFSection> out;
  TPDFXrefReader reader(file);
  std::set<int64_t> visited;
  int64_t offset = file.LastStartXref();
  while (offset > 0 && visited.insert(offset).second) {
    TPDFXref x = reader.ReadSection(offset);
    TPDFSection s;
    s.offset = offset;
    s.stream = x.stream;
    s.entries = std::move(x.entries);
    offset = 0;
    if (x.trailer) {
      s.size = x.trailer->GetInt("Size");
      auto* p = x.trailer->Find("Prev");
      if (auto* n = p ? p->As<TPDFReal>() : nullptr; n && n->IsValid() && n->IsInteger())
        offset = n->AsInt64();
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::unique_ptr<TPDFIndirect> ParseObjectAt(TPDFFile& file, int64_t offset) {
  TPDFSource src(file.Stream(), file.Stream().Size());
  src.Seek(offset);
  TPDFParser parser(&file, src);
  int n = 0, g = 0;
  if (!parser.ReadIndirectHeader(n, g)) throw EElPDFError("Indirect object expected", offset);
  return parser.ReadIndirectBody(n, g);
}

std::unique_ptr<TPDFIndirect> ParseCompressedObjectAt(TPDFFile& file, int64_t containerOffset,
                                                      int number, int index) {
  auto container = ParseObjectAt(file, containerOffset);
  TPDFStream* s = container->Stream();
  if (!s || s->GetName("Type") != "ObjStm")
    throw EElPDFError("Invalid object stream", containerOffset, container->Number());
  const std::string data = s->DecodedData();
  const int n = s->GetInt("N", -1);
  const int64_t first = s->GetInt("First", -1);
  if (n < 0 || first < 0 || first > int64_t(data.size()) || size_t(n) > data.size() / 2)
    throw EElPDFError("Invalid object stream", containerOffset, container->Number());

  std::vector<std::pair<int, int64_t>> objects;  // number, offset relative to first
  TPDFSource header(data.substr(0, size_t(first)));
  TPDFParser headerParser(&file, header);
  headerParser.ReadTrail();
  for (int i = 0; i < n; ++i) {
    auto num = headerParser.ReadValue(1);
    auto off = headerParser.ReadValue(1);
    auto* a = num->As<TPDFReal>();
    auto* b = off->As<TPDFReal>();
    if (!a || !b || !a->IsInteger() || !b->IsInteger() || a->Value() < 0 || b->Value() < 0 ||
        b->Value() > double(data.size()))
      throw EElPDFError("Invalid object stream", containerOffset, container->Number());
    objects.emplace_back(a->AsInt(), b->AsInt64());
  }

  size_t at = size_t(index);
  if (index < 0 || at >= objects.size() || objects[at].first != number) {
    at = objects.size();
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i].first == number) {
        at = i;
        break;
      }
    if (at == objects.size()) throw EElPDFError("Object not found in object stream");
  }
  const int64_t begin = first + objects[at].second;
  int64_t end = int64_t(data.size());
  if (at + 1 < objects.size() && first + objects[at + 1].second > begin)
    end = std::min(end, first + objects[at + 1].second);
  if (begin >= end) throw EElPDFError("Object not found in object stream");
  TPDFSource src(data.substr(size_t(begin), size_t(end - begin)));
  TPDFParser parser(&file, src);
  parser.ReadTrail();
  auto value = parser.ReadValue(1);
  if (value->Kind() == ObjKind::EndA || value->Kind() == ObjKind::EndD)
    throw EElPDFError("Bad object", begin, number);
  return std::make_unique<TPDFIndirect>(number, 0, std::move(value));
}

}  // namespace seal::engine
