/*
 * Turns a PDF template with {{...}} markers into exact bytes, so tests can write objects by hand
 * and leave offsets, stream lengths and cross-reference data to be computed. ResolveLengths first
 * fills every {{len}} by measuring the stream data. BuildPdf then replaces the other markers in
 * one pass, recording each object's offset as it writes it. Each {{xref}} or {{xrefstream}} lists
 * the objects defined since the previous table, so one template can hold several revisions.
 * {{startxref}}, {{prev}} and {{offset N}} refer back to positions already written.
 */
#include "pdf_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

namespace seal::test {

namespace {
struct Def {
  int64_t offset;
  int generation;
};

// The length counts the data between the end-of-line after "stream" and the one before
// "endstream", so "stream\n0 0 m 100 100 l S\nendstream" gives 17. Lengths are measured on the
// template, so stream data must hold no other marker.
std::string ResolveLengths(std::string_view tmpl) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t m = tmpl.find("{{len}}", pos);
    if (m == std::string_view::npos) break;
    size_t s = tmpl.find("stream", m);
    if (s == std::string_view::npos) throw std::runtime_error("{{len}} without stream");
    size_t data = s + 6;
    if (tmpl.substr(data, 2) == "\r\n")
      data += 2;
    else if (data < tmpl.size() && (tmpl[data] == '\n' || tmpl[data] == '\r'))
      data += 1;
    size_t e = tmpl.find("endstream", data);
    if (e == std::string_view::npos) throw std::runtime_error("{{len}} without endstream");
    size_t end = e;
    if (end >= data + 2 && tmpl.substr(end - 2, 2) == "\r\n")
      end -= 2;
    else if (end > data && (tmpl[end - 1] == '\n' || tmpl[end - 1] == '\r'))
      end -= 1;
    out.append(tmpl.substr(pos, m - pos));
    out += std::to_string(end - data);
    pos = m + 7;
  }
  out.append(tmpl.substr(pos));
  return out;
}

// Every row is 20 bytes: a ten-digit offset, a five-digit generation, the kind, and a space before
// the newline.
std::string Row(int64_t offset, int gen, char kind) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010lld %05d %c \n", static_cast<long long>(offset), gen, kind);
  return buf;
}
}  // namespace

std::string BuildPdf(std::string_view input) {
  std::string tmpl = ResolveLengths(input);
  std::string out;
  // all keeps every object, for {{offset N}} and /Size; revision keeps only those defined since
  // the last table.
  std::map<int, Def> all, revision;
  std::vector<int64_t> tables;
  size_t pos = 0;
  while (true) {
    size_t m = tmpl.find("{{", pos);
    if (m == std::string::npos) break;
    size_t e = tmpl.find("}}", m);
    if (e == std::string::npos) throw std::runtime_error("unclosed marker");
    out.append(tmpl, pos, m - pos);
    std::string marker = tmpl.substr(m + 2, e - m - 2);
    pos = e + 2;
    int n = 0, g = 0;
    if (marker.rfind("obj ", 0) == 0) {
      // The generation is optional and stays 0 when it is left out.
      if (std::sscanf(marker.c_str() + 4, "%d %d", &n, &g) < 1) throw std::runtime_error(marker);
      all[n] = revision[n] = {int64_t(out.size()), g};
      out += std::to_string(n) + " " + std::to_string(g) + " obj";
    } else if (marker == "xref") {
      tables.push_back(int64_t(out.size()));
      out += "xref\n";
      // The first table is one subsection from 0, with free rows for numbers never defined. Later
      // tables list only consecutive runs of new objects, so 4, 5 and 9 give "4 2" and "9 1".
      if (tables.size() == 1) {
        int max = revision.empty() ? 0 : revision.rbegin()->first;
        out += "0 " + std::to_string(max + 1) + "\n" + Row(0, 65535, 'f');
        for (int i = 1; i <= max; ++i) {
          auto it = revision.find(i);
          out += it == revision.end() ? Row(0, 0, 'f')
                                      : Row(it->second.offset, it->second.generation, 'n');
        }
      } else {
        for (auto it = revision.begin(); it != revision.end();) {
          auto end = it;
          int count = 0;
          while (end != revision.end() && end->first == it->first + count) ++end, ++count;
          out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
          for (; it != end; ++it) out += Row(it->second.offset, it->second.generation, 'n');
        }
      }
      revision.clear();
    } else if (marker.rfind("xrefstream ", 0) == 0) {
      char* rest = nullptr;
      n = int(std::strtol(marker.c_str() + 11, &rest, 10));
      std::string extra = rest;
      // $prev becomes the previous table's offset, or 0 when this is the first table.
      if (size_t p = extra.find("$prev"); p != std::string::npos)
        extra.replace(p, 5, tables.empty() ? "0" : std::to_string(tables.back()));
      int64_t at = int64_t(out.size());
      tables.push_back(at);
      // The stream lists itself, because it is entered before the rows are written.
      all[n] = revision[n] = {at, 0};
      std::string data, index;
      for (auto& [num, d] : revision) {
        index += std::to_string(num) + " 1 ";
        data += char(1);
        // With W[1 4 1], each row is type 1, then a four-byte big-endian offset, then a one-byte
        // generation.
        for (int i = 3; i >= 0; --i) data += char((d.offset >> (8 * i)) & 0xff);
        data += char(d.generation);
      }
      // all cannot be empty here, because the stream itself was just added.
      int size = all.rbegin()->first + 1;
      // Extra keys come first so that a test can override the standard ones.
      out += std::to_string(n) + " 0 obj\n<<" + extra + "/Type/XRef/W[1 4 1]/Index[" + index +
             "]/Size " + std::to_string(size) + "/Length " + std::to_string(data.size()) +
             ">>stream\n" + data + "\nendstream\nendobj\n";
      revision.clear();
    } else if (marker == "startxref") {
      if (tables.empty()) throw std::runtime_error("{{startxref}} before a table");
      out += std::to_string(tables.back());
    } else if (marker == "prev") {
      // {{prev}} is the table before the last one, for a trailer's /Prev.
      if (tables.size() < 2) throw std::runtime_error("{{prev}} needs two tables");
      out += std::to_string(tables[tables.size() - 2]);
    } else if (marker.rfind("offset ", 0) == 0) {
      n = std::atoi(marker.c_str() + 7);
      if (!all.count(n)) throw std::runtime_error("unknown object in " + marker);
      out += std::to_string(all[n].offset);
    } else {
      throw std::runtime_error("unknown marker " + marker);
    }
  }
  out.append(tmpl, pos, std::string::npos);
  return out;
}

namespace {
const char* kObjects =
    "%PDF-1.4\n"
    "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    "{{obj 2}}\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
    "{{obj 3}}\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>\nendobj\n"
    "{{obj 4}}\n<</Length {{len}}>>stream\n0 0 m 100 100 l S\nendstream\nendobj\n";
}  // namespace

// /Size 5 covers objects 0 to 4.
std::string MinimalPdfTemplate() {
  return std::string(kObjects) +
         "{{xref}}trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n";
}

std::string MinimalXrefStreamPdfTemplate() {
  std::string t =
      std::string(kObjects) + "{{xrefstream 5 /Root 1 0 R}}startxref\n{{startxref}}\n%%EOF\n";
  // This makes the header "%PDF-1.5", the version that introduced cross-reference streams.
  t[7] = '5';
  return t;
}

// objects[i] becomes object i + 1, so the first must be the catalog that the trailer names as
// /Root.
std::string PdfFromObjects(const std::vector<std::string>& objects,
                           const std::string& trailerExtra) {
  std::string tmpl = "%PDF-1.4\n";
  for (size_t i = 0; i < objects.size(); ++i)
    tmpl += "{{obj " + std::to_string(i + 1) + "}}\n" + objects[i] + "\nendobj\n";
  tmpl += "{{xref}}trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
          trailerExtra + " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  return BuildPdf(tmpl);
}

}  // namespace seal::test
