// Arbitrary bytes as seal description, seal library and seal record. Only DescriptionError may
// escape the library; a record we build must read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "merge/seal_description.h"

using namespace seal::merge;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadAll(const SealElement& e) {
  auto guarded = [](auto read) {
    try {
      read();
    } catch (const DescriptionError&) {
    }
  };
  guarded([&] { e.OpType(); });
  guarded([&] { e.VqtSignType(); });
  guarded([&] { e.Pn(); });
  guarded([&] { e.X(); });
  guarded([&] { e.Y(); });
  guarded([&] { e.W(); });
  guarded([&] { e.H(); });
  guarded([&] { e.SealMultPage(); });
  guarded([&] { e.SealMultPageOddEven(); });
  guarded([&] { e.SignSize(); });
  guarded([&] { e.CheckNumbers(); });
  e.PageRange();
  e.SealID();
  e.SealUser();
  e.Time();
  e.SealImage();
  e.Signdat();
  e.Cert();
}

// A record that was built must parse into one element that builds the same record again.
void CheckRecord(const std::string& record) {
  Record parsed = ParseRecord(record);
  Check(parsed.hasRoot && parsed.elements.size() == 1);
  ReadAll(parsed.elements[0]);
  Check(BuildRecord(parsed.elements[0], 1) == record);
  Check(RecordSignSize(parsed).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Description description = ParseDescription(text);
    for (const SealElement& e : description.elements) {
      ReadAll(e);
      try {
        CheckRecord(BuildRecord(e, 4096));
      } catch (const DescriptionError&) {
      }
    }
  } catch (const DescriptionError&) {
  }
  try {
    Library library = ParseLibrary(text);
    for (const LibraryEntry& entry : library.entries) {
      try {
        std::string record = BuildLibraryRecord(entry, library.sealImage, 4096);
        Record parsed = ParseRecord(record);
        Check(parsed.hasRoot && parsed.elements.size() == 1);
        Check(RecordSignSize(parsed) == 4096);
      } catch (const DescriptionError&) {
      }
    }
  } catch (const DescriptionError&) {
  }
  try {
    Record record = ParseRecord(text);
    RecordSignSize(record);
  } catch (const DescriptionError&) {
  }
  return 0;
}
