/*
 * Renders the form's fields as bold Chinese text on a white one-bit bitmap of the board size. It
 * writes the result through WriteServerFile as a BMP file, made of a file header, then the info
 * header with its two-colour palette, then the pixel rows. FormBoardText builds the text as ANSI,
 * separating fields with spaces and CRLF line breaks. DrawFormBoard widens that text again before
 * drawing.
 */
#include "workbench/form_board.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "winsupport/win.h"

namespace seal::workbench {
namespace {

constexpr int kFontPoints = 22;
constexpr int kMargin = 10;

using UniqueDc = win::UniqueHandle<win::detail::NullTraits<HDC, &DeleteDC>>;

// A one-bit bitmap with a black-and-white palette, selected into a memory device context.
struct TMonoBitmap {
  struct TInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  void* bits = nullptr;
  win::UniqueGdiObject bitmap;
};

}  // namespace

std::string FormBoardText(const TFormInformation& info) {
  return win::Ansi(L"工单流水号: ") + info.formId + "\r\n\r\n" + win::Ansi(L"手机号码: ") +
         info.clientTel + "\r\n" + win::Ansi(L"客户姓名: ") + info.clientName +
         win::Ansi(L"  证件号码：") + info.idNumber + "\r\n" + win::Ansi(L"营业员: ") + info.name +
         win::Ansi(L"  办理时间: ") + info.createTime + "\r\n" + win::Ansi(L"申请业务: ") +
         info.business + "\r\n\r\n" + win::Ansi(L"受理品牌: ") + info.product;
}

void DrawFormBoard(const TFormInformation& info, const std::string& path) {
  TMonoBitmap mono;
  BITMAPINFOHEADER& header = mono.info.header;
  header.biSize = sizeof header;
  header.biWidth = kBoardWidth;
  header.biHeight = kBoardHeight;
  header.biPlanes = 1;
  header.biBitCount = 1;
  header.biCompression = BI_RGB;
  header.biClrUsed = 2;
  // colours[0] stays zero, which is black, so bit 0 draws black and bit 1 draws white.
  mono.info.colours[1] = RGBQUAD{255, 255, 255, 0};
  mono.bitmap.Reset(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&mono.info),
                                     DIB_RGB_COLORS, &mono.bits, nullptr, 0));
  if (!mono.bitmap) win::ThrowLastError("CreateDIBSection");
  // A one-bit DIB pads each row to a multiple of 32 bits. For example, a width of 100 pixels gives
  // (131/32)*4 = 16 bytes per row.
  const int stride = ((kBoardWidth + 31) / 32) * 4;
  const size_t imageSize = size_t(stride) * kBoardHeight;
  // Setting every bit to 1 selects palette entry 1, which is white.
  std::memset(mono.bits, 0xFF, imageSize);  // white

  const UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) win::ThrowLastError("CreateCompatibleDC");
  const HGDIOBJ oldBitmap = SelectObject(dc.Get(), mono.bitmap.Get());
  LOGFONTW face{};
  // A negative height asks for the character height. At 96 dots per inch, MulDiv(22, 96, 72) gives
  // 29, so lfHeight is -29.
  face.lfHeight = -MulDiv(kFontPoints, GetDeviceCaps(dc.Get(), LOGPIXELSY), 72);
  face.lfWeight = FW_BOLD;
  // The character set lets the font mapper pick a Chinese face when this one is missing.
  face.lfCharSet = GB2312_CHARSET;
  wcscpy_s(face.lfFaceName, L"黑体");
  const win::UniqueGdiObject font(CreateFontIndirectW(&face));
  if (!font) win::ThrowLastError("CreateFontIndirect");
  const HGDIOBJ oldFont = SelectObject(dc.Get(), font.Get());
  SetTextColor(dc.Get(), RGB(0, 0, 0));
  SetBkMode(dc.Get(), TRANSPARENT);
  RECT area{kMargin, kMargin, kBoardWidth, kBoardHeight};
  const std::wstring text = win::Wide(FormBoardText(info));
  DrawTextW(dc.Get(), text.c_str(), int(text.size()), &area, DT_WORDBREAK | DT_NOPREFIX);
  // GDI may batch drawing, so the flush must come before the DIB bits are read below.
  GdiFlush();
  SelectObject(dc.Get(), oldFont);
  SelectObject(dc.Get(), oldBitmap);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels start right after the file header, the info header and both palette entries.
  file.bfOffBits = DWORD(sizeof file + sizeof mono.info);
  file.bfSize = DWORD(file.bfOffBits + imageSize);
  // These header fields are filled after drawing, but before mono.info is copied into the output
  // bytes, so the written file carries them.
  header.biSizeImage = DWORD(imageSize);
  header.biXPelsPerMeter = header.biYPelsPerMeter = 3780;  // 96 dots per inch
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&mono.info), sizeof mono.info);
  bytes.append(static_cast<const char*>(mono.bits), imageSize);
  WriteServerFile(path, bytes, false);
}

}  // namespace seal::workbench
