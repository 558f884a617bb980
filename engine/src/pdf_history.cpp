/*
 * Collects the cross-reference sections reachable from the last startxref, newest first, by
 * following each trailer's Prev.
 */
#include "engine/pdf_history.h"

#include <set>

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
    // Zero ends the walk unless the trailer has a valid integer Prev. Offsets already seen also
    // stop it, so a Prev loop cannot repeat.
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

}  // namespace seal::engine
