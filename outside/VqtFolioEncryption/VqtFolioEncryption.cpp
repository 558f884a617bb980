// VqtFolioEncryption.dll: decrypts the key PIN stored as UserPin under the suite key.
#include <windows.h>

#include <cstring>
#include <string>

#include "folio_cipher.h"
#include "outside/openssl_dll.h"

// FolioDecrypt(encrypted, length, key1, key2, out): encrypted is length bytes of text in the
// format of folio_cipher.h (made by VqtFolioEncrypt.exe); key1 and key2 are zero-terminated.
// out must hold length + 1 bytes (a PIN is always shorter than its encrypted text). Results:
// 0 and the zero-terminated PIN in out; 1 malformed text; 2 wrong key strings or damaged text;
// 3 a null or negative argument. On failure out holds the empty text.
extern "C" int __stdcall FolioDecrypt(const char* encrypted, int length, const char* key1,
                                      const char* key2, char* out) {
  if (!encrypted || length < 0 || !key1 || !key2 || !out) return 3;
  out[0] = '\0';
  seal::outside::OpenSslInit();
  try {
    std::string pin;
    const auto result = seal::outside::FolioDecryptText(
        std::string(encrypted, static_cast<size_t>(length)), key1, key2, pin);
    if (result != seal::outside::FolioResult::Ok) return static_cast<int>(result);
    std::memcpy(out, pin.c_str(), pin.size() + 1);
    SecureZeroMemory(pin.data(), pin.size());
    return 0;
  } catch (...) {
    return 2;
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  seal::outside::OpenSslDetach(reason, reserved);
  return TRUE;
}
