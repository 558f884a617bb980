// A VqtMiddle.dll whose registration fails: the binding must report it, not crash.
#include <windows.h>

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return E_ACCESSDENIED; }
