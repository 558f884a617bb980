// Fuzzed bytes become the content of an object stream holding objects 3 to 6.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "fuzz_files.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzScratchPath("fuzz_objstm");
  std::string body(reinterpret_cast<const char*>(data), size);
  // First, the offset of the first object in the stream data, is the first newline. The first line
  // of the input therefore plays the header of number and offset pairs; with no newline, the whole
  // body does.
  size_t first = body.find('\n');
  if (first == std::string::npos) first = body.size();
  std::string pdf = "%PDF-1.5\n1 0 obj\n<</Type/Catalog>>\nendobj\n";
  size_t objstm = pdf.size();
  pdf += "2 0 obj\n<</Type/ObjStm/N 4/First " + std::to_string(first) + "/Length " +
         std::to_string(body.size()) + ">>stream\n" + body + "\nendstream\nendobj\n";
  size_t at = pdf.size();
  std::string rows;
  // Writes one cross-reference entry in the /W [1 4 1] layout: a type byte, a 4-byte big-endian
  // field, then a 1-byte field.
  auto row = [&](int type, uint32_t a, int b) {
    rows += char(type);
    for (int i = 3; i >= 0; --i) rows += char((a >> (8 * i)) & 0xff);
    rows += char(b);
  };
  // Object 1 sits at offset 9, just after "%PDF-1.5\n". Object 2 is the object stream; objects 3
  // to 6 are type-2 entries at indices 0 to 3 inside it; object 7 is this cross-reference stream.
  row(1, 9, 0);
  row(1, uint32_t(objstm), 0);
  for (int i = 0; i < 4; ++i) row(2, 2, i);
  row(1, uint32_t(at), 0);
  pdf += "7 0 obj\n<</Type/XRef/Size 8/Index[1 7]/Root 1 0 R/W[1 4 1]/Length " +
         std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
  WriteFuzzFile(path, pdf);
  using namespace seal::engine;
  auto file = seal::platform::File::Open(path, seal::platform::OpenMode::ReadOnly);
  TPDFFile doc;
  try {
    doc.Open(file);
    // Each object is resolved and printed under its own catch, so one bad object does not stop the
    // others.
    for (int i = 3; i <= 6; ++i) {
      try {
        if (TPDFIndirect* o = doc.Resolve(i)) o->ToString();
      } catch (const EElPDFError&) {
      }
    }
  } catch (const EElPDFError&) {
  }
  return 0;
}
