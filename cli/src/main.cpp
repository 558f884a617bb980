#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("pdfseal 0.1.0");
    return 0;
  }
  std::fputs("usage: pdfseal COMMAND [options] FILE...\n", stderr);
  return 2;
}
