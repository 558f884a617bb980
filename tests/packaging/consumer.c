/* A program of a library user: only the installed header and library. */
#include <PdfSealMerge.h>
#include <stdio.h>

int main(void) {
  if (Sum(2, 3) != 5) return 1;
  /* A missing file is a failure result, not a crash. */
  if (GetSignCount("does-not-exist.pdf") < 0 && GetSealCount("does-not-exist.pdf") < 0) return 1;
  puts("consumer ok");
  return 0;
}
