// VqtPdfPublic.dll: which cryptographic provider holds the software seal key's private keys.
#include <windows.h>

#include <cstring>
#include <string>

#include "outside/soft_key.h"
#include "winsupport/win.h"

// ZEPReadCspName(name, length): name is the caller's buffer and *length its size in bytes. On
// success the provider name (ANSI code page, zero-terminated) is in name, *length is its length
// without the zero, and the result is 0. Results: 1 no key set up (no provider recorded);
// 2 buffer too small (*length := bytes needed, zero included); 3 a null argument.
extern "C" int __stdcall ZEPReadCspName(char* name, int* length) {
  if (!name || !length) return 3;
  try {
    const std::wstring provider = seal::outside::ReadSuiteValue(seal::outside::kProviderValue);
    if (provider.empty()) return 1;
    const std::string text = seal::win::Ansi(provider);
    const int size = int(text.size()) + 1;  // zero included
    if (*length < size) {
      *length = size;
      return 2;
    }
    std::memcpy(name, text.c_str(), size_t(size));
    *length = size - 1;
    return 0;
  } catch (...) {
    return 1;
  }
}
