/* Holds the default desktop of a Wine session for as long as the session lasts.
   Wine starts the desktop's process from the first program that needs the desktop and hands it
   that program's error stream; the desktop process then outlives the program while others use
   the desktop, and CTest waits for the stream's end until its time limit. Started first, from
   the session script with no streams, this program is the one the desktop process comes
   from. */
#include <windows.h>

int main(void) {
  /* Connecting to the desktop starts its process. */
  if (!GetDesktopWindow()) return 1;
  Sleep(INFINITE);
  return 0;
}
