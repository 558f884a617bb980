#pragma once
// Draws a zint symbol's module matrix into a 1-bit Windows bitmap file at 96 dots per inch: palette
// entry 0 white, 1 black, a white quiet zone around the symbol. Shared by the barcode stand-ins.
#include <windows.h>
#include <zint.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace seal::outside {

struct ZintDelete {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintDelete>;

inline bool ModuleSet(const zint_symbol& s, int row, int column) {
  return (s.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// Pixel sizes of one module and of one row, and the quiet zone in modules.
struct SymbolLayout {
  int moduleWidth;
  int rowHeight;
  int quietModules;
};

// The bitmap file's bytes, bottom-up, rows padded to four bytes.
inline std::string SymbolBitmap(const zint_symbol& s, const SymbolLayout& layout) {
  const int quietX = layout.quietModules * layout.moduleWidth;
  const int quietY = layout.quietModules * layout.rowHeight;
  const int width = s.width * layout.moduleWidth + 2 * quietX;
  const int height = s.rows * layout.rowHeight + 2 * quietY;
  const int stride = ((width + 31) / 32) * 4;
  const uint32_t pixelBytes = uint32_t(stride) * uint32_t(height);
  const uint32_t offset = 14 + 40 + 2 * 4;
  std::string file(offset + pixelBytes, '\0');
  auto put16 = [&](size_t at, uint16_t v) { memcpy(&file[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, offset + pixelBytes);
  put32(10, offset);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  put16(26, 1);
  put16(28, 1);
  put32(34, pixelBytes);
  put32(38, 3780);  // 96 dpi
  put32(42, 3780);
  put32(46, 2);
  put32(54, 0x00FFFFFF);  // white
  put32(58, 0x00000000);  // black
  for (int y = 0; y < height; ++y) {
    char* line = &file[offset + size_t(height - 1 - y) * size_t(stride)];
    const int row = (y - quietY) / layout.rowHeight;
    if (y < quietY || row >= s.rows) continue;
    for (int x = quietX; x < width - quietX; ++x)
      if (ModuleSet(s, row, (x - quietX) / layout.moduleWidth))
        line[x >> 3] |= char(0x80 >> (x & 7));
  }
  return file;
}

// Writes bytes to the file named in the ANSI code page; false when it cannot be written whole.
inline bool WriteWholeFile(const char* path, const std::string& bytes) {
  const HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  if (!ok) DeleteFileA(path);
  return ok;
}

}  // namespace seal::outside
