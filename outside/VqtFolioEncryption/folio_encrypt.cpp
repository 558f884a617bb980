// VqtFolioEncrypt: encrypts a key PIN for FolioDecrypt.
//   VqtFolioEncrypt [--store]
// Reads three lines from standard input: the PIN, key string 1, key string 2 (secrets never
// travel on the command line). Prints the encrypted text; --store also writes it as UserPin
// under the suite key of the current user.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "folio_cipher.h"
#include "outside/soft_key.h"

namespace {

std::string Line() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const bool store = argc == 2 && std::strcmp(argv[1], "--store") == 0;
  if (argc > 2 || (argc == 2 && !store)) {
    std::fputs("usage: VqtFolioEncrypt [--store] < PIN, key string 1, key string 2\n", stderr);
    return 2;
  }
  try {
    std::string pin = Line();
    const std::string key1 = Line(), key2 = Line();
    const std::string text = seal::outside::FolioEncrypt(pin, key1, key2);
    SecureZeroMemory(pin.data(), pin.size());
    if (store) seal::outside::WriteSuiteValue(L"UserPin", std::wstring(text.begin(), text.end()));
    std::printf("%s\n", text.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VqtFolioEncrypt: %s\n", e.what());
    return 1;
  }
}
