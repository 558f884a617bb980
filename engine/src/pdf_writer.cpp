/*
 * Builds an incremental update that is appended to the end of an open PDF: each changed indirect
 * object, written with its original spacing where known, followed by either a classic
 * cross-reference table and trailer or a cross-reference stream. Build produces a TPDFUpdate in
 * memory, recording where each written object and nested value lands, without touching the file.
 * Commit writes the update at the size recorded by Build, truncates back on failure, and only then
 * updates the file's trailer, cross-reference slots and revision count. Build must come first, and
 * the file must not grow between the two calls.
 */
#include "pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "engine/errors.h"
#include "pdf_file_internal.h"
#include "platform/file.h"

namespace seal::engine {

namespace {
// Keys of an old cross-reference stream dictionary that a new one sets itself.
bool IsXrefStreamKey(const std::string& key) {
  // These are the keys XrefStream writes itself, so copying them from the trailer would give
  // duplicates.
  return key == "Size" || key == "Index" || key == "W" || key == "Length" || key == "DecodeParms" ||
         key == "Filter" || key == "Type" || key == "Prev" || key == "XRefStm";
}

// Writes the low width bytes of v, most significant first: v = 0x0102 with width 4 gives 00 00 01
// 02.
void PutBE(std::string& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
}
}  // namespace

namespace {
// Serializes like Serialize() and records where every nested object lands in the file.
void WriteTracked(TPDFObject& o, std::string& out, int64_t base, int depth = 0) {
  // Positions are relative to out; base turns them into file offsets, so base must be the file
  // offset of out's first byte.
  size_t start = out.size();
  auto* dict = o.Kind() == ObjKind::Dictionary || o.Kind() == ObjKind::Stream
                   ? static_cast<TPDFDictionary*>(&o)
                   : nullptr;
  // Past depth 300 the remainder is written untracked, which bounds the recursion.
  if (depth > 300) {
    o.Serialize(out);
  } else if (auto* a = o.As<TPDFArray>()) {
    out += '[';
    out += a->OpenTrail();
    for (size_t i = 0; i < a->Count(); ++i) {
      WriteTracked(*a->At(i), out, base, depth + 1);
      out += a->At(i)->Trail();
    }
    out += ']';
  } else if (dict) {
    out += "<<";
    out += dict->OpenTrail();
    for (size_t i = 0; i < dict->Count(); ++i) {
      WriteTracked(*dict->KeyObjectAt(i), out, base, depth + 1);
      out += dict->KeyObjectAt(i)->Trail();
      WriteTracked(*dict->ValueAt(i), out, base, depth + 1);
      out += dict->ValueAt(i)->Trail();
    }
    out += ">>";
    // Appends the whole stream's text minus the length of its dictionary written alone, which
    // relies on ToString beginning with that same dictionary text.
    if (o.Kind() == ObjKind::Stream) {
      // The rest of a stream ("stream", data, "endstream") after its dictionary.
      std::string full = o.ToString();
      std::string head;
      dict->TPDFDictionary::Serialize(head);
      out.append(full, head.size(), std::string::npos);
    }
  } else {
    o.Serialize(out);
  }
  o.SetWritten(base + int64_t(start), int64_t(out.size() - start));
}
}  // namespace

// A missing trail is replaced by lb: with lb "\n", a new object comes out as "12 0
// obj\n<<…>>\nendobj\n". A missing value is written as null.
std::string SerializeIndirect(const TPDFIndirect& o, const std::string& lb, int64_t at) {
  std::string s = std::to_string(o.Number());
  s += ' ';
  s += std::to_string(o.Generation());
  s += " obj";
  s += o.ObjTrail().empty() ? lb : o.ObjTrail();
  if (TPDFObject* v = o.Object()) {
    WriteTracked(*v, s, at);
    s += v->Trail().empty() ? lb : v->Trail();
  } else {
    s += "null" + lb;
  }
  s += "endobj";
  s += o.EndTrail().empty() ? lb : o.EndTrail();
  return s;
}

TPDFUpdate TPDFIncrementalWriter::Build(const ProgressFn& progress) {
  TPDFFile& f = m_file;
  TPDFUpdate u;
  // The update starts at the current file size; Commit checks that the size still matches.
  u.at = f.Stream().Size();

  // Each changed object once, in its final state, in the order of first marking.
  std::unordered_set<TPDFIndirect*> seen;
  for (TPDFIndirect* o : f.m_changed)
    if (o && seen.insert(o).second) u.objects.push_back(o);

  const std::string& lb = f.m_lineBreak;
  // The update starts with a line break so that the first object starts on a fresh line.
  u.bytes = lb;
  for (size_t i = 0; i < u.objects.size(); ++i) {
    TPDFIndirect* o = u.objects[i];
    // The offset at which this object starts in the file, passed on so that nested positions are
    // absolute.
    const int64_t at = u.End();
    const size_t before = u.bytes.size();
    u.bytes += SerializeIndirect(*o, lb, at);
    o->SetWritten(at, int64_t(u.bytes.size() - before));
    u.written.push_back({o->Number(), o->Generation(), at});
    // Reports 0..99 per object, for example 0, 33 and 66 for three objects, and 100 at the end; a
    // false answer aborts by throwing.
    if (progress && !progress(int(i * 100 / u.objects.size())))
      throw EElPDFError("Interrupted by user");
  }
  // Sorted by number so that the table can group consecutive numbers and UpdateTrailer can take
  // the last entry as the highest.
  std::sort(u.written.begin(), u.written.end(),
            [](const Written& a, const Written& b) { return a.number < b.number; });

  // The trailer changes only when the update is in the file.
  std::unique_ptr<TPDFObject> copy = f.Trailer().Clone();
  auto& trailer = static_cast<TPDFDictionary&>(*copy);
  UpdateTrailer(trailer, u.written);
  u.xrefAt = u.End();
  u.bytes += f.m_xrefStream ? XrefStream(u.written, trailer, u.xrefAt, u.streamNumber)
                            : ClassicTable(u.written, trailer, u.xrefAt);
  if (progress && !progress(100)) throw EElPDFError("Interrupted by user");
  return u;
}

void TPDFIncrementalWriter::Commit(const TPDFUpdate& u, const SaveStepFn& step) {
  TPDFFile& f = m_file;
  platform::File& file = f.Stream();
  // A size differing from the one Build saw means the offsets in the update no longer hold, so
  // nothing is written.
  if (file.Size() != u.at) throw EElPDFError(FormatText("Internal error %s", "TPDFFile.Commit"));
  try {
    file.WriteAt(u.at, u.bytes.data(), u.bytes.size());
    if (step) step(SaveStep::Written);
    file.Sync();
  } catch (...) {
    // Leave the file exactly as it was.
    try {
      // A failing truncate is swallowed so that the original exception is the one rethrown.
      file.Truncate(u.at);
    } catch (...) {
    }
    throw;
  }

  // The file now ends with this update.
  UpdateTrailer(f.Trailer(), u.written);
  f.m_lastStartXref = u.xrefAt;
  f.m_openedSize = u.End();
  f.m_changed.clear();
  ++f.m_revisions;
  for (const Written& w : u.written) {
    // m_slots is indexed by object number; each written object now points at its offset in this
    // update.
    auto& slot = f.m_slots[size_t(w.number)];
    slot.entry.type = TPDFXrefEntry::InUse;
    slot.entry.offset = w.offset;
    slot.entry.generation = w.generation;
  }
  for (TPDFIndirect* o : u.objects) o->SetContainer(-1, -1);
  if (u.streamNumber > 0) {
    f.m_nextNumber = std::max(f.m_nextNumber, u.streamNumber + 1);
    // The stream took the next free number, so later objects are numbered past it and /Size covers
    // it.
    f.Trailer().SetInt("Size", u.streamNumber + 1);
  }
}

// written must be sorted, so its last entry holds the highest number. /Size is only ever raised,
// /Prev gets a single space as its trail, and /XRefStm is removed.
void TPDFIncrementalWriter::UpdateTrailer(TPDFDictionary& trailer,
                                          const std::vector<Written>& written) const {
  const int maxWritten = written.empty() ? 0 : written.back().number;
  if (trailer.GetInt("Size") < maxWritten + 1) trailer.SetInt("Size", maxWritten + 1);
  trailer.SetInt("Prev", m_file.m_lastStartXref);
  trailer.Find("Prev")->SetTrail(" ");
  trailer.Remove("XRefStm");
}

std::string TPDFIncrementalWriter::ClassicTable(const std::vector<Written>& written,
                                                const TPDFDictionary& trailer,
                                                int64_t xrefAt) const {
  std::string s = "xref\r\n";
  char line[64];
  // Groups runs of consecutive numbers into subsections: numbers 4, 5 and 9 give "4 2" and "9 1".
  for (size_t i = 0; i < written.size();) {
    size_t j = i + 1;
    while (j < written.size() && written[j].number == written[j - 1].number + 1) ++j;
    int first = written[i].number;
    size_t count = j - i;
    // A run that starts at 1 is extended to start at 0 with the free head entry: numbers 1, 2 and
    // 3 give "0 4" followed by "0000000000 65535 f".
    if (first == 1) {
      std::snprintf(line, sizeof line, "0 %zu\r\n0000000000 65535 f\r\n", count + 1);
    } else {
      std::snprintf(line, sizeof line, "%d %zu\r\n", first, count);
    }
    s += line;
    for (size_t k = i; k < j; ++k) {
      // An offset of 0 is written as a free entry that keeps its generation; every entry line is
      // 20 bytes, CRLF included.
      if (written[k].offset == 0) {
        std::snprintf(line, sizeof line, "0000000000 %05d f\r\n", written[k].generation);
      } else {
        std::snprintf(line, sizeof line, "%010lld %05d n\r\n",
                      static_cast<long long>(written[k].offset), written[k].generation);
      }
      s += line;
    }
    i = j;
  }
  s += "trailer\r\n";
  trailer.Serialize(s);
  s += "\r\nstartxref\r\n" + std::to_string(xrefAt) + "\r\n%%EOF\r\n";
  return s;
}

// The stream's number lies past every number known: with highest written 7, m_nextNumber 10 and
// /Size 9, m is 9, so the stream is object 10 and /Size becomes 11.
std::string TPDFIncrementalWriter::XrefStream(const std::vector<Written>& written,
                                              const TPDFDictionary& trailer, int64_t at,
                                              int& streamNumber) const {
  const std::string& lb = m_file.m_lineBreak;
  int maxWritten = written.empty() ? 0 : written.back().number;
  int m = std::max(maxWritten, m_file.m_nextNumber - 1);
  m = std::max(m, trailer.GetInt("Size") - 1);
  streamNumber = m + 1;

  // Offsets past 4 GB or generations past 255 widen their fields rather than wrap.
  // The stream lists itself too, so that /Size is one past the highest number in the table.
  std::vector<Written> rows = written;
  rows.push_back({streamNumber, 0, at});
  // Entry fields are type (0 for offset 0, otherwise 1), offset and generation; the offset takes 4
  // bytes unless some offset needs 8, and the generation 1 byte unless some needs 2.
  int offsetWidth = 4, genWidth = 1;
  for (const Written& w : rows) {
    if (uint64_t(w.offset) > 0xffffffffu) offsetWidth = 8;
    if (w.generation > 255) genWidth = 2;
  }
  std::string data;
  for (const Written& w : rows) {
    data += char(w.offset == 0 ? 0 : 1);
    PutBE(data, uint64_t(w.offset), offsetWidth);
    PutBE(data, uint64_t(w.generation), genWidth);
  }

  std::string d = "<</Index [";
  // Each row is its own "n 1" subsection, in row order: written sorted by number, then the stream
  // itself last.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) d += ' ';
    d += std::to_string(rows[i].number) + " 1";
  }
  d += "] /W [1 " + std::to_string(offsetWidth) + " " + std::to_string(genWidth) +
       "] /Type /XRef /Size " + std::to_string(streamNumber + 1);
  for (size_t i = 0; i < trailer.Count(); ++i) {
    if (IsXrefStreamKey(trailer.KeyAt(i))) continue;
    d += ' ';
    TPDFName(trailer.KeyAt(i)).Serialize(d);
    d += ' ';
    trailer.ValueAt(i)->Serialize(d);
  }
  // /Prev comes from the trailer, which UpdateTrailer has already pointed at the previous
  // cross-reference section.
  d += " /Prev ";
  trailer.Find("Prev")->Serialize(d);
  d += " /Length " + std::to_string(data.size()) + ">>";

  // The data is written unfiltered, so /Length is just its byte count and no /Filter is set.
  std::string s = std::to_string(streamNumber) + " 0 obj" + lb + d + "stream\r\n" + data +
                  "\r\nendstream" + lb + "endobj" + lb + "startxref" + lb + std::to_string(at) +
                  lb + "%%EOF";
  return s;
}

}  // namespace seal::engine
