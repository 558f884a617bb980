#pragma once
// Checking a seal record's own signature value: does Signdat sign the first SignSize bytes of
// the file with the key of Cert?
#include <string>

#include "merge/seal_description.h"
#include "platform/file.h"

namespace seal::merge {

struct SealCheck {
  std::string verdict;  // "valid", "not valid", "format not recognised", "no signature value"
  std::string detail;
};

SealCheck CheckSealRecord(const platform::File& file, const SealElement& record);

// Bytes of a text that holds PEM, Base64 or hexadecimal; nothing when it is none of them.
bool DecodeBinaryText(const std::string& text, std::string& bytes);

}  // namespace seal::merge
