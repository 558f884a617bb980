// Calls one export of the merge library in a fresh process, so that the comparison script times
// the export itself next to the command-line tools.
//   seal_call LIBRARY hash FILE
//   seal_call LIBRARY verify FILE [N]
//   seal_call LIBRARY merge FILE BMP PAGE X Y W H [TIME]
// TIME ("2024-05-06 07:08:09") fixes the time the seal carries, so that two calls give the same
// bytes. The exit code is the export's result; 3 means the call could not be made. The same
// source builds for Windows, where it loads PdfSealMerge.dll as the library's callers do. With
// SEAL_CALL_REPORT set it prints the call's own wall time and the process's peak memory on
// standard error, so that a run under Wine is compared without Wine's start-up.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <dlfcn.h>
#include <sys/resource.h>
#endif

#include <chrono>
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
std::string Description(const std::string& bmp, char** place, const char* time) {
  const std::string timeAttribute = time ? std::string(" time=\"") + time + "\"" : "";
  const std::string xml = std::string("<Seals><Seal pn=\"") + place[0] + "\" x=\"" + place[1] +
                          "\" y=\"" + place[2] + "\" w=\"" + place[3] + "\" h=\"" + place[4] +
                          "\"" + timeAttribute +
                          " sealID=\"BenchSeal\" sealUser=\"Bench\"><SealImage>" + Hex(bmp) +
                          "</SealImage><Signdat/><Cert/></Seal></Seals>";
  return Base64(xml);
}

#ifdef _WIN32
using Library = HMODULE;
Library Load(const char* path) { return LoadLibraryA(path); }
void* Symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
void Unload(Library library) { FreeLibrary(library); }
std::string LoadError() { return "LoadLibraryA failed: " + std::to_string(GetLastError()); }
// Peak private bytes: what the process itself allocated, without the mapped system DLLs.
long PeakKb() {
  PROCESS_MEMORY_COUNTERS_EX m{};
  m.cb = sizeof m;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m),
                            sizeof m))
    return -1;
  return long(m.PeakPagefileUsage / 1024);
}
#else
using Library = void*;
Library Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library library, const char* name) { return dlsym(library, name); }
void Unload(Library library) { dlclose(library); }
std::string LoadError() { return dlerror(); }
// Peak resident size.
long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
#endif

template <typename Fn>
Fn Lookup(Library library, const char* name) {
  void* symbol = Symbol(library, name);
  if (symbol == nullptr) std::fprintf(stderr, "seal_call: %s not exported\n", name);
  return reinterpret_cast<Fn>(symbol);
}

int Usage() {
  std::fputs(
      "usage: seal_call LIBRARY hash FILE | verify FILE [N] | merge FILE BMP PAGE X Y W H [TIME]\n",
      stderr);
  return kCannotCall;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string_view command = argv[2];
  const char* file = argv[3];

  Library library = Load(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "seal_call: %s\n", LoadError().c_str());
    return kCannotCall;
  }

  int result = kCannotCall;
  const auto start = std::chrono::steady_clock::now();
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
  } else if (command == "merge" && (argc == 10 || argc == 11)) {
    const std::string bmp = ReadBytes(argv[4]);
    if (bmp.empty()) {
      std::fprintf(stderr, "seal_call: cannot read %s\n", argv[4]);
    } else if (auto merge = Lookup<decltype(&MergeSeal)>(library, "MergeSeal")) {
      result = merge(file, Description(bmp, argv + 5, argc == 11 ? argv[10] : nullptr).c_str());
    }
  } else {
    Usage();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (std::getenv("SEAL_CALL_REPORT")) {
    std::fprintf(stderr, "call_seconds %.6f\npeak_kb %ld\n", elapsed.count(), PeakKb());
  }
  Unload(library);
  return result;
}
