#pragma once
// What the whole DLL shares: its module handle and the count of live objects and server locks
// that DllCanUnloadNow answers from.
#include <windows.h>

#include <string>

namespace seal::com {

void SetModule(HMODULE module);
HMODULE Module();
// Full path of this DLL.
std::wstring ModulePath();

void LockModule();
void UnlockModule();
bool ModuleInUse();

}  // namespace seal::com
