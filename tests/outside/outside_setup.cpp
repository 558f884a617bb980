/*
 * Builds, once per test process, the environment the outside tests share: the binary folder goes
 * on the DLL search path, regsvr32 registers VqtMiddle.dll, and VqtKeySetup makes a software seal
 * key from two test PKCS#12 identities and their pictures. Key() keeps all of this in a
 * function-local static, so the first caller pays for the setup and sees any failure as an
 * exception. RegisterMiddleware loads the DLL again to run its register or unregister entry in
 * this process. AnswerDialog polls on a helper thread for a dialog of this process and acts on it.
 */
#include "outside_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "bmp_fixture.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

// Resolves the configured SEAL_OUTSIDE_BIN folder to a full Windows path, so that appending
// "\\name" gives an absolute program path.
std::string BinFolder() { return WinPath(SEAL_OUTSIDE_BIN); }

// A nonzero exit code becomes an exception that carries both output streams, so the program's own
// message reaches the test log.
void Check(const RunResult& result, const char* what) {
  if (result.exitCode != 0)
    throw std::runtime_error(std::string(what) + " failed: " + result.out + result.err);
}

// Members are built in declaration order, so dir already exists when the constructor body writes
// into it.
struct KeyHolder {
  TempDir dir;
  SoftKey key;
  win::ComApartment apartment;

  KeyHolder() {
    key.binFolder = BinFolder();
    key.keyFolder = WinPath(dir.File("key"));
    key.provider = MS_ENH_RSA_AES_PROV_A;
    SetDllDirectoryW(win::Wide(key.binFolder).c_str());
    // With /s regsvr32 shows no dialog, so the exit code is the only sign of failure.
    if (RunWithoutPipes({"regsvr32", "/s", key.binFolder + "\\VqtMiddle.dll"}) != 0)
      throw std::runtime_error("regsvr32 VqtMiddle.dll failed");

    // The password ends in CRLF and must match the one given to WriteTestPkcs12 below.
    const std::string password = dir.File("password.txt");
    WriteFile(password, "test-password\r\n");
    key.unitPicture = SolidBmp(4, 3, 96, {200, 0, 0});
    key.personalPicture = SolidBmp(2, 2, 150, {0, 0, 200});
    // Holding the picture by reference works because both pictures are members of key and outlive
    // the loop.
    struct Seal {
      int identity;
      const char* code;
      const char* name;
      const char* type;
      const std::string& picture;
    };
    // Identity 0 becomes unit seal U001 of type 1 and identity 1 personal seal P001 of type 2, one
    // VqtKeySetup run each into the same key folder.
    for (const Seal& seal : {Seal{0, "U001", "Unit Seal", "1", key.unitPicture},
                             Seal{1, "P001", "Personal Seal", "2", key.personalPicture}}) {
      const std::string pfx = dir.File(std::string(seal.code) + ".p12");
      const std::string bmp = dir.File(std::string(seal.code) + ".bmp");
      WriteTestPkcs12(pfx, "test-password", seal.identity);
      WriteFile(bmp, seal.picture);
      Check(Run({key.binFolder + "\\VqtKeySetup.exe", "--pfx", WinPath(pfx), "--password-file",
                 WinPath(password), "--picture", WinPath(bmp), "--name", seal.name, "--code",
                 seal.code, "--type", seal.type, "--folder", key.keyFolder, "--provider",
                 key.provider}),
            "VqtKeySetup");
    }
  }
};

}  // namespace

// GetFullPathNameA returns 0 on failure and a value of at least MAX_PATH when the buffer is too
// small; both cases throw instead of returning a truncated path.
std::string WinPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD size = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (size == 0 || size >= MAX_PATH) throw std::runtime_error("bad path " + path);
  return full;
}

const SoftKey& Key() {
  // If construction throws, the static stays unbuilt and the next call tries again.
  static KeyHolder holder;
  return holder.key;
}

void RegisterMiddleware(bool registered) {
  const std::wstring path = win::Wide(Key().binFolder + "\\VqtMiddle.dll");
  win::UniqueModule module(LoadLibraryW(path.c_str()));
  ASSERT_TRUE(module);
  using Function = HRESULT(STDAPICALLTYPE*)();
  // The double cast through void* turns the FARPROC into the entry's own function type.
  const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(
      GetProcAddress(module.Get(), registered ? "DllRegisterServer" : "DllUnregisterServer")));
  ASSERT_NE(function, nullptr);
  // ASSERT_* in a void helper returns only from the helper; a caller that must stop has to check
  // HasFatalFailure.
  ASSERT_EQ(function(), S_OK);
}

// found is written on the helper thread, so read it only after join; it is captured by reference
// and must outlive the thread.
std::thread AnswerDialog(const std::wstring& title, std::function<void(HWND)> act, bool& found) {
  found = false;
  return std::thread([title, act, &found] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Only this process's dialog: tests running beside this one show theirs with the same
      // titles. Visible means its initialisation has run and its buttons take clicks.
      HWND dialog = nullptr;
      // "#32770" is the standard dialog class; each call continues after the previous dialog and
      // returns nullptr when none is left.
      while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", title.c_str()))) {
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        if (process == GetCurrentProcessId()) break;
      }
      if (dialog && IsWindowVisible(dialog)) {
        found = true;
        act(dialog);
        return;
      }
      // After 20 seconds without a visible dialog the thread ends and found stays false.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

}  // namespace seal::test
