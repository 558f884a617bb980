// MakePDF417.dll: draws a PDF417 symbol of a text into a bitmap file.
#include "symbol_bitmap.h"

// Make(text, length, file, columns, level, moduleWidth, rowHeight): the first length bytes of
// text (ANSI, taken as they are) as a PDF417 symbol of `columns` data columns (1 to 30) with
// error-correction level `level` (0 to 8), written to file as a 1-bit bitmap at 96 dpi (see
// symbol_bitmap.h). A module is `moduleWidth` pixels wide (1 to 20) and a row rowHeight tenths of
// a module high (10 to 200), so the workbench's 5, 2, 3, 40 give five columns, level 2, three
// pixels a module and rows twelve pixels high. Non-zero on success; 0 for a bad argument, a text
// too long for the columns or a file that cannot be written (no file is left then).
extern "C" int __stdcall Make(const char* text, int length, const char* file, int columns,
                              int level, int moduleWidth, int rowHeight) {
  if (!text || length <= 0 || !file || !*file || columns < 1 || columns > 30 || level < 0 ||
      level > 8 || moduleWidth < 1 || moduleWidth > 20 || rowHeight < 10 || rowHeight > 200)
    return 0;
  try {
    seal::outside::ZintSymbol symbol(ZBarcode_Create());
    if (!symbol) return 0;
    symbol->symbology = BARCODE_PDF417;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = level;
    symbol->option_2 = columns;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (ZBarcode_Encode(symbol.get(), bytes, length) >= ZINT_ERROR) return 0;
    const seal::outside::SymbolLayout layout{moduleWidth, moduleWidth * rowHeight / 10, 2};
    return seal::outside::WriteWholeFile(file, seal::outside::SymbolBitmap(*symbol, layout)) ? 1
                                                                                             : 0;
  } catch (...) {
    return 0;
  }
}
