// Open arbitrary bytes, resolve every object, decode every stream, append an update.
// Only the engine's own exceptions may escape the library.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "fuzz_files.h"
#include "platform/file.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzScratchPath("fuzz_open");
  WriteFuzzFile(path, std::string(reinterpret_cast<const char*>(data), size));
  using namespace seal::engine;
  // Opened for writing so that SaveIncremental can append the update.
  seal::platform::File file =
      seal::platform::File::Open(path, seal::platform::OpenMode::ReadWriteDenyWrite);
  TPDFFile pdf;
  try {
    pdf.Open(file);
  } catch (const EElPDFError&) {
    return 0;
  }
  // Capped at 5000 objects so that one input cannot take too long.
  int count = pdf.ObjectCount() < 5000 ? pdf.ObjectCount() : 5000;
  for (int i = 0; i < count; ++i) {
    try {
      TPDFIndirect* o = pdf.Resolve(i);
      // Decoding each stream runs its filters on arbitrary data.
      if (o && o->Stream()) o->Stream()->DecodedData();
      if (o) o->ToString();
    } catch (const EElPDFError&) {
    }
  }
  try {
    // Only an indirect Root can be marked changed; a direct one is skipped. The new dictionary and
    // the incremental save then exercise the write path on whatever was read.
    if (TPDFDictionary* root = pdf.Root()) {
      if (TPDFIndirect* owner = root->Owner()) {
        root->SetInt("FuzzMark", 1);
        pdf.MarkChanged(owner);
      }
    }
    pdf.NewDictionary()->Dict()->SetName("Type", "Test");
    pdf.SaveIncremental();
  } catch (const EElPDFError&) {
  }
  return 0;
}
