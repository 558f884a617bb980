#include "engine/pdf_history.h"

#include <set>

#include "engine/errors.h"
#include "pdf_object_stream.h"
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
  const TPDFObjectStream stream(file, ParseObjectAt(file, containerOffset).get(), containerOffset);
  auto value = stream.Read(stream.Find(number, index), number);
  if (!value) throw EElPDFError("Object not found in object stream");
  return std::make_unique<TPDFIndirect>(number, 0, std::move(value));
}

}  // namespace seal::engine
