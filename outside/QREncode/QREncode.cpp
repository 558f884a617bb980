// QREncode.dll: draws a QR code of a text into a bitmap file.
#include <cstring>

#include "symbol_bitmap.h"

namespace {
// Eight pixels a module at 96 dpi: the workbench stamps the picture at a quarter of its size, so
// a module prints at 1.5 points.
constexpr seal::outside::SymbolLayout kLayout{8, 8, 4};
}  // namespace

// QREncode(text, file, level): the NUL-terminated text's bytes (ANSI, taken as they are) as a QR
// code in byte mode, written to file as a 1-bit bitmap at 96 dpi (see symbol_bitmap.h). level
// chooses the error correction: 0 the default (M), 1 L, 2 M, 3 Q, 4 H. Non-zero on success; 0
// for a null or empty argument, a level out of range, a text too long for any QR code or a file
// that cannot be written (no file is left then).
extern "C" int __stdcall QREncode(const char* text, const char* file, int level) {
  if (!text || !*text || !file || !*file || level < 0 || level > 4) return 0;
  try {
    seal::outside::ZintSymbol symbol(ZBarcode_Create());
    if (!symbol) return 0;
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = level == 0 ? 2 : level;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (ZBarcode_Encode(symbol.get(), bytes, int(std::strlen(text))) >= ZINT_ERROR) return 0;
    return seal::outside::WriteWholeFile(file, seal::outside::SymbolBitmap(*symbol, kLayout)) ? 1
                                                                                              : 0;
  } catch (...) {
    return 0;
  }
}
