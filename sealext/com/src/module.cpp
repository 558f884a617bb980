/*
 * Overview: holds the DLL's module handle and a lock count; the DLL is in use while the count is
 * nonzero.
 */
#include "module.h"

#include <atomic>

#include "winsupport/win.h"

namespace seal::com {
namespace {

HMODULE g_module = nullptr;
std::atomic<long> g_locks{0};

}  // namespace

void SetModule(HMODULE module) { g_module = module; }
HMODULE Module() { return g_module; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(g_module, path.data(), DWORD(path.size()));
    if (n == 0) win::ThrowLastError("GetModuleFileName");
    // A result equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void LockModule() { ++g_locks; }
void UnlockModule() { --g_locks; }
bool ModuleInUse() { return g_locks.load() != 0; }

}  // namespace seal::com
