/*
 * Reads the cross-reference chain backwards from the startxref offset found at the end of the
 * opened file, then fills the file's object slots, trailer and next free number. Read passes each
 * section offset to ReadSection, which parses either a classic table or an XRef stream. For a
 * hybrid table, Read puts the entries of its /XRefStm stream ahead of the table's own. Entries of
 * all sections are concatenated newest first, and BuildTable sorts them, drops duplicates and
 * places them into m_slots. Only the newest section's trailer is kept as the file trailer, and it
 * must hold /Root as a reference.
 */
#include "pdf_xref_reader.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/errors.h"
#include "pdf_file_internal.h"
#include "pdf_parser.h"

namespace seal::engine {

namespace {
// Strips only space, tab, NUL and form feed from both ends; CR and LF never reach it because the
// callers split lines on them first.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\0' || s[b] == '\f')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\0' || s[e - 1] == '\f'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Accepts plain decimal digits only, with no sign or blanks, and fails on empty input. The
// 18-digit cap keeps v * 10 from overflowing int64, since 999,999,999,999,999,999 is below
// INT64_MAX. On failure v may hold a partial value.
bool ParseUnsigned(std::string_view s, int64_t& v) {
  if (s.empty() || s.size() > 18) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// One line of the table; CR, LF and CR LF all end it. Long lines are cut, not kept.
bool ReadLine(TPDFSource& src, std::string& line) {
  line.clear();
  // Returns false only when no byte is left at all; an empty line that ends at a break still
  // counts as a line.
  int c = src.Peek();
  if (c < 0) return false;
  while ((c = src.Get()) >= 0 && c != '\r' && c != '\n')
    if (line.size() < 256) line += char(c);
  // A CR directly followed by LF is one break, so CR LF files do not produce an extra empty line.
  if (c == '\r' && src.Peek() == '\n') src.Get();
  return true;
}

// Big-endian; values past INT64_MAX (only possible in 8-byte fields) saturate, so they stay
// out of every range a type, offset or number may take.
int64_t Field(std::string_view data, size_t pos, int width) {
  uint64_t v = 0;
  // The caller must make sure pos + width lies inside data; width 0 yields 0. Example: bytes 01 02
  // with width 2 give 258.
  for (int i = 0; i < width; ++i) v = (v << 8) | uint8_t(data[pos + size_t(i)]);
  return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v);
}
}  // namespace

// Splits the tail into trimmed lines and scans from the last line back for one that starts with
// %%EOF. Skipping blank lines, the line before it must be pure digits and the line before that
// exactly "startxref". A candidate that fails does not end the search, so junk or a broken marker
// after a valid one is tolerated.
bool TPDFXrefReader::FindStartXref(const std::string& tail, int64_t& offset) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(Trim(cur));
      cur.clear();
      if (c == '\r' && i + 1 < tail.size() && tail[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // The piece after the last break is kept even when empty, so a tail without a final newline
  // still yields its last line.
  lines.push_back(Trim(cur));
  for (size_t i = lines.size(); i-- > 0;) {
    // rfind at position 0 is a prefix test, so text after %%EOF on the same line still matches.
    if (lines[i].rfind("%%EOF", 0) != 0) continue;
    size_t j = i;
    while (j > 0 && lines[j - 1].empty()) --j;
    if (j == 0 || !ParseUnsigned(lines[j - 1], offset)) continue;
    size_t k = j - 1;
    while (k > 0 && lines[k - 1].empty()) --k;
    if (k > 0 && lines[k - 1] == "startxref") return true;
  }
  return false;
}

void TPDFXrefReader::Read(const ProgressFn& progress) {
  TPDFFile& f = m_file;
  int64_t size = f.m_openedSize;
  // Only the last 1024 bytes are searched; a smaller file is read whole.
  int64_t tailAt = std::max<int64_t>(0, size - 1024);
  std::string tail = f.ReadBytes(tailAt, size_t(size - tailAt));
  int64_t offset = 0;
  if (!FindStartXref(tail, offset)) throw EElPDFError("Bad document trailer");
  f.m_lastStartXref = offset;

  std::vector<TPDFXrefEntry> all;
  std::set<int64_t> visited;
  bool first = true;
  // insert(...).second is false for an offset already read, so a /Prev cycle ends the loop instead
  // of repeating forever.
  while (visited.insert(offset).second) {
    TPDFXref section = ReadSection(offset);
    // Counts the sections reached through startxref and /Prev; a hybrid stream read for /XRefStm
    // is not counted.
    ++f.m_revisions;
    // A hybrid file's stream of compressed objects is read before its table's free rows.
    if (!section.stream && section.trailer) {
      auto* x = section.trailer->LookupAs<TPDFReal>("XRefStm");
      // The XRefStm offset also enters visited, so a later /Prev pointing at it is not read again.
      // Its entries go in front of the table's rows, so they win over table rows with the same
      // number and generation. If that offset holds a classic table rather than a stream, its
      // entries are discarded.
      if (x && x->IsInteger() && x->Value() > 0 && visited.insert(x->AsInt64()).second) {
        TPDFXref hybrid = ReadSection(x->AsInt64());
        if (hybrid.stream)
          section.entries.insert(section.entries.begin(), hybrid.entries.begin(),
                                 hybrid.entries.end());
      }
    }
    // Newer sections come first, so a stable sort keeps them ahead of older duplicates.
    all.insert(all.end(), section.entries.begin(), section.entries.end());
    // prev stays 0 when /Prev is absent, not numeric, not an integer or invalid, and the chain
    // then ends after this section.
    int64_t prev = 0;
    if (auto* p = section.trailer ? section.trailer->Find("Prev") : nullptr) {
      if (auto* n = p->As<TPDFReal>(); n && n->IsValid() && n->IsInteger()) prev = n->AsInt64();
    }
    // Only the newest section supplies the file trailer and its stream flag; the trailers of older
    // sections are dropped.
    if (first) {
      f.m_trailer = std::move(section.trailer);
      f.m_xrefStream = section.stream;
      first = false;
    }
    // Progress is 10 per visited offset, capped at 90, and a false return aborts the read. Hybrid
    // offsets count too, so two sections, the first of them hybrid, report 20 and then 30.
    if (progress && !progress(int(std::min<int64_t>(90, int64_t(visited.size()) * 10))))
      throw EElPDFError("Interrupted by user");
    if (prev <= 0) break;
    offset = prev;
  }
  if (!f.m_trailer) throw EElPDFError("Bad document trailer");
  TPDFObject* root = f.m_trailer->Find("Root");
  // /Root must be an indirect reference, not a direct dictionary.
  if (!root || !root->As<TPDFRef>()) throw EElPDFError("Bad document trailer");
  // Must come after the trailer is set, because BuildTable reads /Size from it.
  BuildTable(all);
}

// An indirect object header at the offset means an XRef stream, and the word "xref" means a
// classic table. Anything else, or an offset outside the opened size, throws.
TPDFXref TPDFXrefReader::ReadSection(int64_t offset) {
  TPDFXref section;
  if (offset < 0 || offset >= m_file.m_openedSize)
    throw EElPDFError("Unsupported document version", offset);
  TPDFSource src(*m_file.m_file, m_file.m_openedSize);
  src.Seek(offset);
  TPDFParser parser(&m_file, src);
  parser.ReadTrail();
  int n = 0, g = 0;
  if (parser.ReadIndirectHeader(n, g)) {
    auto object = parser.ReadIndirectBody(n, g);
    ReadStream(*object, section);
  } else if (parser.ReadWord() == "xref") {
    ReadTable(parser, section);
  } else {
    throw EElPDFError("Unsupported document version", offset);
  }
  return section;
}

// Reads subsections until a line that starts with "trailer", then parses the dictionary after it.
// A malformed subsection header or row clears every entry gathered so far and switches to
// trailer-only mode. A damaged table therefore gives its trailer but no entries. Reaching end of
// data before the trailer throws.
void TPDFXrefReader::ReadTable(TPDFParser& parser, TPDFXref& section) {
  TPDFSource& src = parser.Source();
  std::string line;
  ReadLine(src, line);  // rest of the "xref" line
  bool broken = false;
  while (true) {
    int64_t lineAt = src.Pos();
    if (!ReadLine(src, line)) throw EElPDFError("Invalid reference table", lineAt);
    std::string t = Trim(line);
    // Blank lines between subsections are skipped.
    if (t.empty()) continue;
    if (t.rfind("trailer", 0) == 0) {
      // Rewinds to the start of the line and skips leading blanks and the seven letters of
      // "trailer", so the dictionary is found even when it starts on the same line.
      src.Seek(lineAt);
      while (src.Peek() >= 0 && (src.Peek() == ' ' || src.Peek() == '\t')) src.Get();
      src.Seek(src.Pos() + 7);
      parser.ReadTrail();
      std::unique_ptr<TPDFObject> dict;
      try {
        // A parse failure inside the dictionary is reported as a bad trailer at the offset of the
        // trailer line.
        dict = parser.ReadValue(1);
      } catch (const EElPDFParseError&) {
        throw EElPDFError("Bad document trailer", lineAt);
      }
      if (dict->Kind() != ObjKind::Dictionary) throw EElPDFError("Bad document trailer", lineAt);
      section.trailer.reset(static_cast<TPDFDictionary*>(dict.release()));
      return;
    }
    if (broken) continue;  // look only for the trailer now
    // Subsection header "first count".
    size_t sp = t.find_first_of(" \t");
    int64_t start = 0, count = 0;
    if (sp == std::string::npos || !ParseUnsigned(t.substr(0, sp), start) ||
        !ParseUnsigned(Trim(t.substr(sp + 1)), count)) {
      section.entries.clear();
      broken = true;
      continue;
    }
    for (int64_t i = 0; i < count; ++i) {
      int64_t at = src.Pos();
      if (!ReadLine(src, line)) throw EElPDFError("Invalid reference table", at);
      // A short blank line inside a subsection is not a row; i is stepped back so it does not use
      // up the count.
      if (Trim(line).empty() && line.size() < 18) {
        --i;
        continue;
      }
      int64_t off = 0, gen = 0;
      // Rows have a fixed layout: ten-digit offset, space, five-digit generation, space, then
      // type. Example: "0000000017 00000 n" gives offset 17, generation 0, in use.
      char kind = line.size() >= 18 ? line[17] : 0;
      if (line.size() < 18 || line[10] != ' ' || line[16] != ' ' ||
          !ParseUnsigned(std::string_view(line).substr(0, 10), off) ||
          !ParseUnsigned(std::string_view(line).substr(11, 5), gen) ||
          (kind != 'n' && kind != 'f')) {
        section.entries.clear();
        broken = true;
        // When the count runs past the rows into the trailer line, the reader steps back so the
        // outer loop still finds the trailer.
        if (Trim(line).rfind("trailer", 0) == 0) src.Seek(at);
        break;
      }
      int64_t number = start + i;
      // Rows past kMaxObjectNumber or with a generation above 65535 are dropped but still use up
      // the count, so later numbers stay in place.
      if (number > kMaxObjectNumber || gen > 65535) continue;
      TPDFXrefEntry e;
      e.number = int(number);
      e.generation = int(gen);
      e.type = kind == 'n' ? TPDFXrefEntry::InUse : TPDFXrefEntry::Free;
      e.offset = kind == 'n' ? off : 0;
      section.entries.push_back(e);
    }
  }
}

// Each row holds three big-endian fields whose byte widths come from /W. /Index lists (first,
// count) runs of object numbers and defaults to a single run from 0 to /Size. Type 0 is free, 1 in
// use at an offset and 2 stored inside an object stream; other types are skipped. The stream
// dictionary is copied as the section trailer.
void TPDFXrefReader::ReadStream(TPDFIndirect& object, TPDFXref& section) {
  TPDFStream* s = object.Stream();
  if (!s || s->GetName("Type") != "XRef") throw EElPDFError("Invalid cross-reference stream data");
  auto* w = s->LookupAs<TPDFArray>("W");
  if (!w || w->Count() < 3) throw EElPDFError("Invalid W entry in a cross-reference stream");
  int width[3];
  for (int i = 0; i < 3; ++i) {
    auto* n = w->ResolvedAt(size_t(i)) ? w->ResolvedAt(size_t(i))->As<TPDFReal>() : nullptr;
    if (!n || !n->IsInteger() || n->Value() < 0)
      throw EElPDFError("Invalid W entry in a cross-reference stream");
    // Eight bytes hold any offset or number a file can have; wider fields cannot be real.
    if (n->Value() > 8) throw EElPDFError(FormatText("Unsupported field size: %d", n->AsInt()));
    width[i] = n->AsInt();
  }
  // Example: /W [1 2 1] gives 4-byte rows. A zero width omits that field, but all three zero is
  // rejected.
  size_t row = size_t(width[0] + width[1] + width[2]);
  if (row == 0) throw EElPDFError("Invalid W entry in a cross-reference stream");

  std::vector<std::pair<int64_t, int64_t>> index;
  if (auto* idx = s->LookupAs<TPDFArray>("Index")) {
    if (idx->Count() % 2 != 0) throw EElPDFError("Invalid index");
    for (size_t i = 0; i < idx->Count(); i += 2) {
      auto* a = idx->ResolvedAt(i) ? idx->ResolvedAt(i)->As<TPDFReal>() : nullptr;
      auto* b = idx->ResolvedAt(i + 1) ? idx->ResolvedAt(i + 1)->As<TPDFReal>() : nullptr;
      if (!a || !b || !a->IsInteger() || !b->IsInteger() || a->Value() < 0 || b->Value() < 0)
        throw EElPDFError("Invalid index");
      index.emplace_back(a->AsInt64(), b->AsInt64());
    }
  } else {
    // Without /Index, /Size must be present and not negative.
    int size = s->GetInt("Size", -1);
    if (size < 0) throw EElPDFError("Invalid index");
    index.emplace_back(0, size);
  }

  std::string data = s->DecodedData();
  size_t pos = 0;
  for (auto [start, count] : index) {
    // (size - pos) / row is the number of whole rows left, so a run longer than the decoded data
    // throws instead of reading past its end.
    if (count > int64_t((data.size() - pos) / row))
      throw EElPDFError("Invalid cross-reference stream data");
    // A run that starts past the limit is skipped whole, but its rows are still consumed so later
    // runs stay aligned.
    if (start > kMaxObjectNumber) {
      pos += size_t(count) * row;
      continue;
    }
    for (int64_t i = 0; i < count; ++i, pos += row) {
      // With a zero-width type field every row counts as type 1.
      int64_t type = width[0] ? Field(data, pos, width[0]) : 1;
      int64_t f2 = Field(data, pos + size_t(width[0]), width[1]);
      int64_t f3 = Field(data, pos + size_t(width[0] + width[1]), width[2]);
      int64_t number = start + i;
      if (number > kMaxObjectNumber) continue;
      TPDFXrefEntry e;
      e.number = int(number);
      if (type == 0) {
        e.type = TPDFXrefEntry::Free;
        e.generation = int(std::min<int64_t>(f3, 65535));
      } else if (type == 1) {
        e.type = TPDFXrefEntry::InUse;
        e.offset = f2;
        // Without a generation field, in-use objects get generation 0; where the field exists,
        // values are capped at 65535.
        e.generation = width[2] ? int(std::min<int64_t>(f3, 65535)) : 0;
      } else if (type == 2) {
        // For compressed objects f2 is the container's number and f3 the index inside it. An
        // oversized container number drops the row.
        if (f2 > kMaxObjectNumber) continue;
        e.type = TPDFXrefEntry::Compressed;
        e.container = int(f2);
        e.index = int(std::min<int64_t>(f3, kMaxObjectNumber));
      } else {
        continue;
      }
      section.entries.push_back(e);
    }
  }
  // The stream's dictionary is the trailer of this section.
  auto trailer = std::make_unique<TPDFDictionary>();
  trailer->SetFile(&m_file);
  // Each value is cloned and its Trail text copied onto the trailer entry.
  for (size_t i = 0; i < s->Count(); ++i) {
    auto v = s->ValueAt(i)->Clone();
    std::string trail = v->Trail();
    trailer->Set(s->KeyAt(i), std::move(v))->SetTrail(trail);
  }
  section.trailer = std::move(trailer);
  section.stream = true;
}

void TPDFXrefReader::BuildTable(std::vector<TPDFXrefEntry>& all) {
  TPDFFile& f = m_file;
  // Sorts by number and then generation. The stable sort keeps newer sections first among equal
  // keys, and unique keeps the first of each run. The newest entry for each number and generation
  // pair therefore survives.
  std::stable_sort(all.begin(), all.end(), [](const TPDFXrefEntry& a, const TPDFXrefEntry& b) {
    return a.number != b.number ? a.number < b.number : a.generation < b.generation;
  });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const TPDFXrefEntry& a, const TPDFXrefEntry& b) {
                          return a.number == b.number && a.generation == b.generation;
                        }),
            all.end());
  // all is sorted, so its last entry has the largest number; an empty table leaves only an unused
  // slot 0.
  int maxNumber = all.empty() ? 0 : all.back().number;
  f.m_slots.clear();
  f.m_slots.resize(size_t(maxNumber) + 1);
  // Ascending order: for a number with several generations the highest one wins.
  for (const auto& e : all) {
    auto& slot = f.m_slots[size_t(e.number)];
    slot.used = true;
    slot.entry = e;
  }
  // /Size is clamped to 0..kMaxObjectNumber, and the next number is the larger of it and one past
  // the highest entry. Example: /Size 10 with entries up to 14 gives 15.
  int size = f.m_trailer->GetInt("Size", 0);
  size = std::clamp(size, 0, kMaxObjectNumber);
  f.m_nextNumber = std::max(size, maxNumber + 1);
}

}  // namespace seal::engine

namespace seal::engine {
// The whole chain read runs on a temporary reader bound to this file.
void TPDFFile::ReadXrefChain(const ProgressFn& progress) { TPDFXrefReader(*this).Read(progress); }
}  // namespace seal::engine
