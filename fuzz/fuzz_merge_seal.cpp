// Seal descriptions and seal libraries fed to the merge operations on a fresh copy of a small
// two-page document. The first byte picks the operation and whether the rest is XML (encoded
// here) or the Base64 text as a caller passes it; for the library form the first line names the
// seal. Only our exceptions may escape; a call that fails or does nothing leaves the file as it
// was, and a merge that places seals appends to it and reads back with their records.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/packet_codec.h"
#include "fuzz_files.h"
#include "merge/merge.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// Page 2 is turned by 90 degrees so that straddle seals see both placements.
std::string Document() {
  const char* objects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]/Resources<<>>>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]/Rotate 90/Resources<<>>>>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string rows;
  int n = 1;
  for (const char* o : objects) {
    char row[24];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size());
    rows += row;
    pdf += std::to_string(n++) + " 0 obj\n" + o + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n" + rows +
         "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Read(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string original = Document();
  static const std::string path = FuzzScratchPath("fuzz_merge");
  if (size == 0) return 0;
  const int mode = data[0];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool library = mode & 1;
  std::string name;
  if (library) {
    const size_t line = text.find('\n');
    name = text.substr(0, line);
    text = line == std::string::npos ? std::string() : text.substr(line + 1);
  }
  if (!(mode & 2)) text = seal::engine::EncodeStream(text);

  WriteFuzzFile(path, original);
  seal::merge::MergeReport report;
  bool failed = false;
  try {
    report = library ? seal::merge::MergeSealByFileName(path, name, text)
                     : seal::merge::MergeSeal(path, text);
  } catch (const std::bad_alloc&) {
    std::abort();  // an allocation sized by the input
  } catch (const std::length_error&) {
    std::abort();
  } catch (const std::exception&) {
    failed = true;
  }
  const std::string after = Read(path);
  if (failed || report.result != 0) {
    Check(after == original, "a failed call changed the file");
    return 0;
  }
  // The library form saves even when no entry matched.
  Check(report.sizeAfter == int64_t(after.size()), "reported size is not the file's");
  if (report.placed.empty()) {
    // Nothing to add: a document without seals is rewritten in full.
    Check(seal::merge::GetSealCount(path) == 0, "seals appeared from nothing");
    return 0;
  }
  Check(after.size() > original.size() && after.compare(0, original.size(), original) == 0,
        "the update does not extend the original");
  // Consecutive pieces with one name count once; the first comparison is against "". A piece
  // without a name gets the first free "SignatureN".
  int seals = 0;
  std::string previous;
  std::set<std::string> used;
  for (const auto& placed : report.placed) {
    std::string name = placed.sealId;
    for (int n = 1; name.empty(); ++n)
      if (!used.count("Signature" + std::to_string(n))) name = "Signature" + std::to_string(n);
    used.insert(name);
    seals += name != previous;
    previous = name;
  }
  Check(seal::merge::GetSealCount(path) == seals, "seal count differs from the seals placed");
  return 0;
}
