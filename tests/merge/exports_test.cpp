// The probe exports, called through the shared library as a caller would load it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Library {
  void* handle = dlopen(SEAL_MERGE_LIB, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
};

TEST(ProbeExports, SumWrapsAndTestAnswers100) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto* sum = lib.Get<int32_t(int32_t, int32_t)>("Sum");
  auto* test = lib.Get<int32_t(int32_t)>("Test");
  ASSERT_TRUE(sum && test);
  EXPECT_EQ(sum(2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(sum(-5, 3), -2);
  EXPECT_EQ(test(12345), 100);
}

}  // namespace

extern "C" int seal_c_api_check(const char* missing);

TEST(CExports, EveryExportFailsCleanlyOnAMissingFile) {
  EXPECT_EQ(seal_c_api_check("/nonexistent/folder/missing.pdf"), 0);
}

#include <set>
#include <sstream>

#include "test_util.h"

TEST(CExports, LibraryExportsExactlyTheTenNames) {
  if (!seal::test::HaveTool("nm")) GTEST_SKIP() << "nm not available";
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
