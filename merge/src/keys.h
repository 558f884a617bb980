#pragma once
#include <string>

#include "engine/crypto.h"
#include "engine/document.h"
#include "merge/stamp.h"

namespace seal::merge {

// The store a key source describes; fails with a message naming the file when it cannot load.
engine::CertificateStore LoadKey(const KeySource& key);

// The subject's common name of the store's signing certificate (system code page); empty when
// it has none.
std::string SignerCommonName(const engine::CertificateStore& store);

// "Signature" + the first number no field of the document uses yet, seals included.
std::string FreeFieldName(const engine::TElPDFDocument& doc);

}  // namespace seal::merge
