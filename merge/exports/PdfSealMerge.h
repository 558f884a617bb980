#ifndef PDFSEALMERGE_H
#define PDFSEALMERGE_H
/* Plain C exports of the merge library.

   Arguments: every string is zero-terminated and in the system code page (paths included); a
   null pointer is a failure like any other bad input. Base64 arguments may contain line breaks.
   Results: 0 done, 1 nothing done (or not valid), 2 failure, unless an export says otherwise. No
   export throws, shows a message or logs; a failure gives only its result code.
   Ownership: nothing is allocated for the caller and no pointer is kept after a call returns.
   Files: each call opens its file read-write with other writers denied (also for the calls that
   only read), so a read-only file, or one another writer holds open, fails. A failed call leaves
   every file byte for byte as it was; a successful change is flushed to the disk before the call
   returns. Threads: calls keep no state between them and may run at the same time on different
   files; two calls on the same file from any threads or processes exclude each other by the
   deny-write open, so the later one fails instead of waiting. */
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SEAL_STDCALL __stdcall
#else
#define SEAL_STDCALL
#endif

#if defined(_WIN32)
#define SEAL_EXPORT /* PdfSealMerge.def names the exports, undecorated */
#else
#define SEAL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* a + b with 32-bit wrap-around; a check that the library loads and calls. */
SEAL_EXPORT int32_t SEAL_STDCALL Sum(int32_t a, int32_t b);
/* Always 100; the argument is ignored. */
SEAL_EXPORT int32_t SEAL_STDCALL Test(int32_t ignored);
/* SHA-1 of the file as it was when first sealed: the first SignSize bytes named by the first
   seal record, or the whole file when it carries no seal. digest40 must have room for 40 bytes;
   on success exactly 40 upper-case hexadecimal characters are written there, with no NUL, and
   on any other result the buffer is not touched. 0 done; 1 the first seal record has no root
   element; 2 failure (unreadable or malformed file, null argument). */
SEAL_EXPORT int32_t SEAL_STDCALL FileHash(const char* path, char* digest40);
/* Number of PDF signatures the file carries (unreadable ones are not counted); 0 also on
   failure, so none and failure look alike. */
SEAL_EXPORT int32_t SEAL_STDCALL GetSignCount(const char* path);
/* Number of seal records (the pieces of one straddle seal count once); 0 also on failure. */
SEAL_EXPORT int32_t SEAL_STDCALL GetSealCount(const char* path);
/* Checks signature number (1-based), or every signature when number is 0. 0 valid (all valid
   for 0); 1 not valid, no signature in the file, or a negative number; 2 failure (number above
   the count, unreadable or malformed file).
   Only the signature's own bytes are checked: its byte ranges and its value (and a
   certification's reference digests). Whether the document was changed by a later update, or
   whether the signer is trusted, is not said; callers who need that verdict use the engine's
   VerifySignatures (engine/verdict.h) or `pdfseal verify`. */
SEAL_EXPORT int32_t SEAL_STDCALL VerifySign(const char* path, int32_t number);
/* Adds the seals that description64 (Base64 of the seal description XML) places. 0 done; 1 the
   description has no root element or no seal, and the file is not touched; 2 failure. */
SEAL_EXPORT int32_t SEAL_STDCALL MergeSeal(const char* path, const char* description64);
/* Adds every seal of library64 (Base64 of a seal library XML) whose entry is called name.
   0 done, also when no entry matched (nothing is written then); 1 the library has no root
   element; 2 failure. */
SEAL_EXPORT int32_t SEAL_STDCALL MergeSealByFileName(const char* path, const char* name,
                                                     const char* library64);
/* Appends the bytes update64 (Base64) decodes to at the end of the file: an update made
   elsewhere. 0 done, also when it decodes to nothing; 1 failure (this export has no 2). */
SEAL_EXPORT int32_t SEAL_STDCALL AdobeMerge(const char* path, const char* update64);
/* Copies the seals of source into target; source is only read, but opened as every file is.
   0 done; 1 source has no seal, or a record without root element (target not touched);
   2 failure. */
SEAL_EXPORT int32_t SEAL_STDCALL MergeFile(const char* target, const char* source);

#ifdef __cplusplus
}
#endif
#endif
