// The probe exports, called through the shared library as a caller would load it.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>

#include "PdfSealMerge.h"

namespace {

#ifdef _WIN32
// Loads the library on construction and frees it on destruction; handle stays null if loading
// fails. Get returns a null pointer for a name that is not exported, and passes the address
// through void* to reach the requested function type.
struct Library {
  HMODULE handle = LoadLibraryA(SEAL_MERGE_LIB);
  ~Library() {
    if (handle) FreeLibrary(handle);
  }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
  }
};
// Gives the assertion's failure message a text on Windows, so the same test body compiles on both
// platforms.
const char* dlerror() { return "LoadLibraryA failed"; }
#else
struct Library {
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // the first call. RTLD_LOCAL keeps the library's symbols out of later lookups.
  void* handle = dlopen(SEAL_MERGE_LIB, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
};
#endif

TEST(ProbeExports, SumWrapsAndTestAnswers100) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  // SEAL_STDCALL is part of the function type, so calls use the convention the exports are built
  // with.
  auto* sum = lib.Get<int32_t SEAL_STDCALL(int32_t, int32_t)>("Sum");
  auto* test = lib.Get<int32_t SEAL_STDCALL(int32_t)>("Test");
  ASSERT_TRUE(sum && test);
  // INT32_MAX + 1 must wrap to INT32_MIN. The expected value is spelled -2147483647 - 1 because
  // the literal 2147483648 does not fit in an int.
  EXPECT_EQ(sum(2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(sum(-5, 3), -2);
  EXPECT_EQ(test(12345), 100);
}

}  // namespace

// Defined in the C file. It returns the number of exports that gave an unexpected answer, so 0
// means all passed.
extern "C" int seal_c_api_check(const char* missing);

TEST(CExports, EveryExportFailsCleanlyOnAMissingFile) {
  EXPECT_EQ(seal_c_api_check("/nonexistent/folder/missing.pdf"), 0);
}

#include <set>
#include <sstream>

#include "test_util.h"

// On Windows the export table is checked with objdump by the static checks.
#ifndef _WIN32
TEST(CExports, LibraryExportsExactlyTheTenNames) {
  if (!seal::test::HaveTool("nm")) GTEST_SKIP() << "nm not available";
  // Each line of nm output reads "address type name". Types T, W, D and B keep defined text, weak,
  // data and bss symbols, and the set must equal the ten names exactly, with no extras.
  auto r = seal::test::Run({"nm", "-D", "--defined-only", SEAL_MERGE_LIB});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  std::string addr, type, name;
  while (lines >> addr >> type >> name) {
    if (type == "T" || type == "W" || type == "D" || type == "B") names.insert(name);
  }
  const std::set<std::string> expected = {
      "Sum",          "Test",       "FileHash",  "GetSignCount",
      "GetSealCount", "VerifySign", "MergeSeal", "MergeSealByFileName",
      "AdobeMerge",   "MergeFile"};
  EXPECT_EQ(names, expected);
}
#endif
