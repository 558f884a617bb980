#pragma once
// What signing needs while a new signature is written, and the byte scanner that checking a
// signature of any origin needs: comparing byte ranges with where Contents really is takes file
// offsets that the object tree does not keep for objects read from a file. A small token walker
// over the object's own bytes gives them without trusting a text search that a string could
// fool.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto.h"

namespace seal::platform {
class File;
}

namespace seal::engine {
class TPDFFile;
class TPDFIndirect;
class TPDFString;
class TPDFArray;
class TElPDFPublicKeySecurityHandler;
}  // namespace seal::engine

namespace seal::engine::sig {

// The catalog's indirect object, or nullptr when Root is not a reference to one.
TPDFIndirect* CatalogObject(TPDFFile& file);
// Whether the document names template pages, which a certification cannot cover.
bool HasTemplates(TPDFFile& file);
// The digest a certification reference keeps of the object it names: over the object's
// serialization, which stays the same while the object is unchanged.
std::string ReferenceDigest(const TPDFIndirect& data, DigestAlgorithm algorithm);

// Room for each number of a ByteRange placeholder: offsets up to 10 digits.
constexpr size_t kByteRangeDigits = 10;

// The placeholders of the signature dictionary being written. The writer records where each
// lands, so signing fills them inside the update before it reaches the file.
struct PendingSignature {
  struct Reference {
    TPDFString* digestValue = nullptr;
    TPDFArray* digestLocation = nullptr;
  };
  TElPDFPublicKeySecurityHandler* handler = nullptr;
  TPDFIndirect* dictionary = nullptr;
  TPDFString* contents = nullptr;
  TPDFArray* byteRange = nullptr;
  std::vector<Reference> references;  // of a certification
};

constexpr size_t kNone = std::string_view::npos;

struct Span {
  size_t begin = kNone;  // first byte of the value
  size_t end = kNone;    // one past its last byte (before any trailing whitespace)
  bool Found() const { return begin != kNone; }
};

struct DictEntry {
  std::string key;  // the name without its slash, #xx escapes left as they are
  Span value;
};

// One object value starting at pos (after whitespace), references "n g R" included; kNone for
// bytes that end early or are malformed.
size_t SkipValue(std::string_view bytes, size_t pos);
size_t SkipWhitespace(std::string_view bytes, size_t pos);

// Whether a value's bytes are one hexadecimal string with its brackets, as Contents must be.
bool IsHexString(std::string_view value);

// The key/value pairs of the dictionary that starts at pos ("<<"); false when incomplete.
bool DictEntries(std::string_view bytes, size_t pos, std::vector<DictEntry>& out);
Span FindKey(const std::vector<DictEntry>& entries, std::string_view key);

// The indirect object "num gen obj <value>" at offset: its bytes (enough to hold the whole
// value) and where the value starts inside them. False when the header does not match or the
// value does not end within maxBytes.
struct ObjectBytes {
  std::string bytes;
  size_t valueAt = 0;
};
bool ReadIndirectObject(const platform::File& file, int64_t offset, int number, int generation,
                        ObjectBytes& out, size_t maxBytes = size_t(256) << 20);

}  // namespace seal::engine::sig
