#pragma once
// CoPDF as a host meets it: the DLL registered with the system's regsvr32, objects created by
// ProgID. Every test program here registers the server once before its tests run.
#include <windows.h>

#include <string>

#include "PdfSealExt.h"
#include "winsupport/win.h"

namespace seal::test {

// The built DLL and reader host, as Windows paths.
std::string PdfSealExtPath();
std::string ReaderHostPath();

// regsvr32 /s [/u] on the DLL; its exit code.
int RunRegsvr32(bool unregister);

// A new CoPDF created by ProgID through CoCreateInstance.
win::ComPtr<ICoPDF> CreateCoPDF();

// The text of the thread's COM error information, empty when there is none.
std::string ErrorInfoText();

}  // namespace seal::test
