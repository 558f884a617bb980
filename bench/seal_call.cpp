// Calls one export of the merge library in a fresh process, so that the comparison script times
// the export itself next to the command-line tools.
//   seal_call LIBRARY hash FILE
//   seal_call LIBRARY verify FILE [N]
//   seal_call LIBRARY merge FILE BMP PAGE X Y W H
// The exit code is the export's result; 3 means the call could not be made.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "PdfSealMerge.h"

namespace {

constexpr int kCannotCall = 3;

std::string ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// One single seal on one page, the way a caller of the library describes it.
std::string Description(const std::string& bmp, char** place) {
  const std::string xml = std::string("<Seals><Seal pn=\"") + place[0] + "\" x=\"" + place[1] +
                          "\" y=\"" + place[2] + "\" w=\"" + place[3] + "\" h=\"" + place[4] +
                          "\" sealID=\"BenchSeal\" sealUser=\"Bench\"><SealImage>" + Hex(bmp) +
                          "</SealImage><Signdat/><Cert/></Seal></Seals>";
  return Base64(xml);
}

template <typename Fn>
Fn Lookup(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) std::fprintf(stderr, "seal_call: %s not exported\n", name);
  return reinterpret_cast<Fn>(symbol);
}

int Usage() {
  std::fputs("usage: seal_call LIBRARY hash FILE | verify FILE [N] | merge FILE BMP PAGE X Y W H\n",
             stderr);
  return kCannotCall;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string_view command = argv[2];
  const char* file = argv[3];

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "seal_call: %s\n", dlerror());
    return kCannotCall;
  }

  int result = kCannotCall;
  if (command == "hash") {
    if (auto hash = Lookup<decltype(&FileHash)>(library, "FileHash")) {
      char digest[41] = {};
      result = hash(file, digest);
      if (result == 0) std::printf("%s\n", digest);
    }
  } else if (command == "verify") {
    if (auto verify = Lookup<decltype(&VerifySign)>(library, "VerifySign")) {
      result = verify(file, argc > 4 ? std::atoi(argv[4]) : 0);
    }
  } else if (command == "merge" && argc == 10) {
    const std::string bmp = ReadBytes(argv[4]);
    if (bmp.empty()) {
      std::fprintf(stderr, "seal_call: cannot read %s\n", argv[4]);
    } else if (auto merge = Lookup<decltype(&MergeSeal)>(library, "MergeSeal")) {
      result = merge(file, Description(bmp, argv + 5).c_str());
    }
  } else {
    Usage();
  }
  dlclose(library);
  return result;
}
