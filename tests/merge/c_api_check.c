/* Compiled as C: the export header must be usable from C, and every export must answer with
   its failure value on a file that does not exist. */
#include "PdfSealMerge.h"

int seal_c_api_check(const char* missing) {
  char digest[41] = {0};
  int failures = 0;
  failures += Sum(2, 3) != 5;
  failures += Test(0) != 100;
  failures += FileHash(missing, digest) != 2;
  failures += digest[0] != 0; /* untouched on failure */
  failures += GetSignCount(missing) != 0;
  failures += GetSealCount(missing) != 0;
  failures += VerifySign(missing, 0) != 2;
  failures += MergeSeal(missing, "PHJvb3QvPg==") != 2;
  failures += MergeSealByFileName(missing, "A", "PHJvb3QvPg==") != 2;
  failures += AdobeMerge(missing, "QUJD") != 1;
  failures += MergeFile(missing, missing) != 2;
  failures += MergeSeal(0, 0) != 2;
  return failures;
}
