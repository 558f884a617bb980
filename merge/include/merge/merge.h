#pragma once
// The merge library's operations in C++. Each returns the export's result code on the paths the
// export reports, and throws (with the engine's or the platform's text) on failure; the C exports
// wrap them in a guard that maps exceptions to their failure code. The command line calls them
// directly so that it can say what was added or what went wrong.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace seal::merge {

// One annotation written for a seal.
struct PlacedSeal {
  std::string sealId;
  int page = 0;  // 1-based
  int x = 0, y = 0, width = 0, height = 0;
  int operationKind = 1;
  bool imageEmbedded = true;
};

struct MergeReport {
  int result = 1;  // 0 done, 1 nothing done
  int64_t sizeBefore = 0;
  int64_t sizeAfter = 0;
  std::vector<PlacedSeal> placed;
};

// description64 / library64 / update64: Base64 text as the caller passes it.
MergeReport MergeSeal(const std::string& path, const std::string& description64);
MergeReport MergeSealByFileName(const std::string& path, const std::string& name,
                                const std::string& library64);
MergeReport MergeFile(const std::string& target, const std::string& source);
// Appends the decoded bytes; returns their count.
int64_t AdobeMerge(const std::string& path, const std::string& update64);

struct HashResult {
  int result = 2;      // 0 done, 1 first seal record has no root element
  std::string digest;  // 40 upper-case hexadecimal characters when result is 0
  int64_t prefixLength = 0;
};
// readOnly: the command line needs only read access; the exports keep their read-write open,
// which also keeps writers out while the prefix is hashed.
// progress is told the bytes hashed so far and the total.
// password: of an encrypted file, whose seal records are read only once it decrypts.
HashResult FileHash(const std::string& path, bool readOnly = false,
                    const std::function<void(int64_t done, int64_t total)>& progress = {},
                    const std::string& password = {});
int GetSignCount(const std::string& path);
int GetSealCount(const std::string& path);
// 0 valid, 1 not valid or absent; throws for a number beyond the count.
int VerifySign(const std::string& path, int number);

}  // namespace seal::merge
