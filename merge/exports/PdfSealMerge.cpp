// The C exports. Each goes through one guard so that nothing escapes as an exception and nothing
// is shown or logged; a null argument is a failure like any other bad input.
#include "PdfSealMerge.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "merge/guard.h"
#include "merge/merge.h"

#ifdef _WIN32
#include <openssl/crypto.h>
#include <windows.h>
#endif

namespace {
std::string Arg(const char* s) {
  if (!s) throw std::invalid_argument("null argument");
  return s;
}
}  // namespace

using seal::merge::Guard;

#ifdef _WIN32
// OpenSSL registers its clean-up with atexit on first use. Inside a DLL that a caller unloads
// before it exits, that handler would run after the DLL's code is gone, so OpenSSL starts here
// without it and is cleaned up when the DLL is unloaded (not at process exit, when the system
// reclaims everything anyway).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH)
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) OPENSSL_cleanup();
  return TRUE;
}
#endif

extern "C" {

SEAL_EXPORT int32_t SEAL_STDCALL Sum(int32_t a, int32_t b) {
  // 32-bit wrap-around, without signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

SEAL_EXPORT int32_t SEAL_STDCALL Test(int32_t) { return 100; }

SEAL_EXPORT int32_t SEAL_STDCALL FileHash(const char* path, char* digest40) {
  return Guard(2, [&] {
    if (!digest40) throw std::invalid_argument("null buffer");
    auto r = seal::merge::FileHash(Arg(path));
    // The caller's buffer is touched only on success, and exactly 40 bytes of it.
    if (r.result == 0) std::memcpy(digest40, r.digest.data(), 40);
    return r.result;
  });
}

SEAL_EXPORT int32_t SEAL_STDCALL GetSignCount(const char* path) {
  return Guard(0, [&] { return seal::merge::GetSignCount(Arg(path)); });
}

SEAL_EXPORT int32_t SEAL_STDCALL GetSealCount(const char* path) {
  return Guard(0, [&] { return seal::merge::GetSealCount(Arg(path)); });
}

SEAL_EXPORT int32_t SEAL_STDCALL VerifySign(const char* path, int32_t number) {
  return Guard(2, [&] { return seal::merge::VerifySign(Arg(path), number); });
}

SEAL_EXPORT int32_t SEAL_STDCALL MergeSeal(const char* path, const char* description64) {
  return Guard(2, [&] { return seal::merge::MergeSeal(Arg(path), Arg(description64)).result; });
}

SEAL_EXPORT int32_t SEAL_STDCALL MergeSealByFileName(const char* path, const char* name,
                                                     const char* library64) {
  return Guard(2, [&] {
    return seal::merge::MergeSealByFileName(Arg(path), Arg(name), Arg(library64)).result;
  });
}

SEAL_EXPORT int32_t SEAL_STDCALL AdobeMerge(const char* path, const char* update64) {
  return Guard(1, [&] {
    seal::merge::AdobeMerge(Arg(path), Arg(update64));
    return 0;
  });
}

SEAL_EXPORT int32_t SEAL_STDCALL MergeFile(const char* target, const char* source) {
  return Guard(2, [&] { return seal::merge::MergeFile(Arg(target), Arg(source)).result; });
}

}  // extern "C"
