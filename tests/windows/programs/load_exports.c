/* Loads PdfSealMerge.dll the way its Windows callers do (LoadLibraryA, GetProcAddress by the
   undecorated name) and calls every export once.
     load_exports DLL SAMPLE.PDF
   SAMPLE.PDF is read only. Exit code: the number of failed checks. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "PdfSealMerge.h"

/* Counts failed checks; main returns the count as its exit code, so 0 means every check passed. */
static int g_failures = 0;

/* Reports a failed check on standard error and counts it without stopping, so one run lists every
   failure. */
static void Expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "load_exports: %s\n", what);
    ++g_failures;
  }
}

/* Through void*, the usual way from FARPROC to a typed function pointer. */
static void* Find(HMODULE dll, const char* name) {
  /* A missing export counts as a failure under its own name and gives null. */
  void* f = (void*)GetProcAddress(dll, name);
  Expect(f != NULL, name);
  return f;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: load_exports DLL SAMPLE.PDF\n", stderr);
    /* Bad usage and a DLL that will not load both return 100, apart from the failure counts. */
    return 100;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    fprintf(stderr, "load_exports: LoadLibraryA failed (%lu)\n", GetLastError());
    return 100;
  }
  const char* missing = "Z:\\nonexistent\\folder\\missing.pdf";
  const char* sample = argv[2];

  /* Each pointer type must match the export's SEAL_STDCALL convention and argument list exactly. A
     mismatch is not caught at compile time, because the addresses come through void*. */
  typedef int32_t(SEAL_STDCALL * SumFn)(int32_t, int32_t);
  typedef int32_t(SEAL_STDCALL * TestFn)(int32_t);
  typedef int32_t(SEAL_STDCALL * FileHashFn)(const char*, char*);
  typedef int32_t(SEAL_STDCALL * CountFn)(const char*);
  typedef int32_t(SEAL_STDCALL * VerifyFn)(const char*, int32_t);
  typedef int32_t(SEAL_STDCALL * TwoFn)(const char*, const char*);
  typedef int32_t(SEAL_STDCALL * ThreeFn)(const char*, const char*, const char*);

  SumFn sum = (SumFn)Find(dll, "Sum");
  TestFn test = (TestFn)Find(dll, "Test");
  FileHashFn fileHash = (FileHashFn)Find(dll, "FileHash");
  CountFn signCount = (CountFn)Find(dll, "GetSignCount");
  CountFn sealCount = (CountFn)Find(dll, "GetSealCount");
  VerifyFn verify = (VerifyFn)Find(dll, "VerifySign");
  TwoFn mergeSeal = (TwoFn)Find(dll, "MergeSeal");
  ThreeFn byName = (ThreeFn)Find(dll, "MergeSealByFileName");
  TwoFn adobeMerge = (TwoFn)Find(dll, "AdobeMerge");
  TwoFn mergeFile = (TwoFn)Find(dll, "MergeFile");
  /* Stops before any call if a lookup failed, since calling through a null pointer would crash
     instead of being counted. */
  if (g_failures) return g_failures;

  /* A wrong calling convention would unbalance the stack on x86 and show up here. */
  Expect(sum(2147483647, 1) == -2147483647 - 1, "Sum wraps");
  /* Together with the line above: 2147483647 plus 1 must wrap to -2147483648, and -5 plus 3 must
     give -2. */
  Expect(sum(-5, 3) == -2, "Sum adds");
  Expect(test(12345) == 100, "Test answers 100");

  /* 41 bytes hold 40 hexadecimal digits and a terminator. The buffer is zeroed first so strlen
     measures only what FileHash wrote. */
  char digest[41];
  memset(digest, 0, sizeof digest);
  Expect(fileHash(sample, digest) == 0, "FileHash of the sample");
  Expect(strlen(digest) == 40 && strspn(digest, "0123456789ABCDEF") == 40,
         "FileHash writes 40 hexadecimal digits");
  /* Zeroing again lets digest[0] == 0 show that a failed hash wrote nothing. */
  memset(digest, 0, sizeof digest);
  Expect(fileHash(missing, digest) == 2 && digest[0] == 0, "FileHash of a missing file");
  /* The sample goes only to FileHash and the count calls; every call that could change a file gets
     the missing path or null instead. */
  Expect(signCount(sample) == 0 && signCount(missing) == 0, "GetSignCount");
  Expect(sealCount(sample) == 0 && sealCount(missing) == 0, "GetSealCount");
  Expect(verify(missing, 0) == 2, "VerifySign of a missing file");
  Expect(mergeSeal(missing, "PHJvb3QvPg==") == 2, "MergeSeal on a missing file");
  Expect(mergeSeal(NULL, NULL) == 2, "MergeSeal without arguments");
  Expect(byName(missing, "A", "PHJvb3QvPg==") == 2, "MergeSealByFileName on a missing file");
  /* AdobeMerge is the one export expected to answer 1, not 2, for a missing file. */
  Expect(adobeMerge(missing, "QUJD") == 1, "AdobeMerge on a missing file");
  Expect(mergeFile(missing, missing) == 2, "MergeFile on a missing file");

  /* Freed only after the last call; no pointer from Find is used past this point. */
  FreeLibrary(dll);
  if (g_failures == 0) puts("every export loaded and answered");
  return g_failures;
}
