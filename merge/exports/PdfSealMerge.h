#ifndef PDFSEALMERGE_H
#define PDFSEALMERGE_H
/* Plain C exports of the merge library. Strings are zero-terminated in the system code page;
   results are 0 done, 1 nothing done (or not valid), 2 failure unless stated otherwise. */
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SEAL_STDCALL __stdcall
#else
#define SEAL_STDCALL
#endif

#if defined(_WIN32)
#define SEAL_EXPORT __declspec(dllexport)
#else
#define SEAL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

SEAL_EXPORT int32_t SEAL_STDCALL Sum(int32_t a, int32_t b);
SEAL_EXPORT int32_t SEAL_STDCALL Test(int32_t ignored);
SEAL_EXPORT int32_t SEAL_STDCALL FileHash(const char* path, char* digest40);
SEAL_EXPORT int32_t SEAL_STDCALL GetSignCount(const char* path);
SEAL_EXPORT int32_t SEAL_STDCALL GetSealCount(const char* path);
/* VerifySign checks the signature's own bytes: its byte ranges and its value (and a
   certification's reference digests). It does not say whether the document was changed after
   the signature by a later update, nor whether the signer is trusted; callers who need that
   verdict use the engine's VerifySignatures (engine/verdict.h) or `pdfseal verify`. */
SEAL_EXPORT int32_t SEAL_STDCALL VerifySign(const char* path, int32_t number);
SEAL_EXPORT int32_t SEAL_STDCALL MergeSeal(const char* path, const char* description64);
SEAL_EXPORT int32_t SEAL_STDCALL MergeSealByFileName(const char* path, const char* name,
                                                     const char* library64);
SEAL_EXPORT int32_t SEAL_STDCALL AdobeMerge(const char* path, const char* update64);
SEAL_EXPORT int32_t SEAL_STDCALL MergeFile(const char* target, const char* source);

#ifdef __cplusplus
}
#endif
#endif
