// Fuzzed bytes become the data of a cross-reference stream (with a PNG or TIFF predictor) in a
// small file, so the field decoding and predictor paths see arbitrary rows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "fuzz_files.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzScratchPath("fuzz_xref");
  // First byte picks the predictor and widths, the rest is the stream data.
  int sel = size ? data[0] : 0;
  std::string body(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
  std::string pdf = "%PDF-1.5\n1 0 obj\n<</Type/Catalog>>\nendobj\n";
  std::string parms = (sel & 1)
                          ? "/DecodeParms<</Predictor " + std::string(sel & 0x80 ? "2" : "12") +
                                "/Columns " + std::to_string(3 + (sel >> 5)) + ">>"
                          : "";
  std::string w =
      "[1 " + std::to_string(1 + ((sel >> 1) & 3)) + " " + std::to_string((sel >> 3) & 3) + "]";
  size_t at = pdf.size();
  pdf += "2 0 obj\n<</Type/XRef/Size 3/Root 1 0 R/W" + w + parms + "/Length " +
         std::to_string(body.size()) + ">>stream\n" + body + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
  WriteFuzzFile(path, pdf);
  using namespace seal::engine;
  auto file = seal::platform::File::Open(path, seal::platform::OpenMode::ReadOnly);
  TPDFFile doc;
  try {
    doc.Open(file);
    for (int i = 0; i < doc.ObjectCount() && i < 2000; ++i) {
      try {
        doc.Resolve(i);
      } catch (const EElPDFError&) {
      }
    }
  } catch (const EElPDFError&) {
  }
  return 0;
}
