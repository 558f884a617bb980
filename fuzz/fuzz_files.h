#pragma once
// Fuzz inputs reach the engine as files, the way callers' documents do: one scratch file per
// process, in memory-backed /dev/shm when there is one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string FuzzScratchPath(const char* stem) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/" + stem + "_" + std::to_string(getpid()) + ".pdf";
}

inline void WriteFuzzFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
