#pragma once
#include "engine/crypto.h"
#include "merge/stamp.h"

namespace seal::merge {

// The store a key source describes; fails with a message naming the file when it cannot load.
engine::CertificateStore LoadKey(const KeySource& key);

}  // namespace seal::merge
