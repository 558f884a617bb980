#pragma once
// OpenSSL linked into a DLL that its callers free after each call: OpenSSL's exit handler
// would otherwise be left pointing into the unloaded DLL and crash the process at exit. Each
// export calls OpenSslInit first; DllMain calls OpenSslDetach.
#include <openssl/crypto.h>
#include <windows.h>

namespace seal::outside {

inline void OpenSslInit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

inline void OpenSslDetach(DWORD reason, LPVOID reserved) {
  // At process exit (reserved non-null) nothing needs freeing.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) OPENSSL_cleanup();
}

}  // namespace seal::outside
