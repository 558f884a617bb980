#pragma once
// Watermarks and barcodes: the picture archives beside the reader, the barcode dialog's text,
// the outside barcode DLLs and the pictures' sizes on the page.
#include <cstdint>
#include <string>

#include "workbench/outside_dlls.h"
#include "workbench/ui.h"

namespace seal::workbench {

// Watermark types and the operation kinds they are written with.
enum TWatermarkType { wtDigital = 0, wtOptical = 1 };
constexpr int kDigitalWatermarkKind = 40;
constexpr int kOpticalWatermarkKind = 41;
constexpr int kBarcodeKind = 8;

// The archive of a watermark type: "DurArova.zip" or "VqtWaterMark.zip".
const char* WatermarkArchiveName(int type);
int WatermarkOperationKind(int type);

// Every entry of the archive, in order, as one byte stream. Empty for a missing file, a file
// that is no zip archive, a damaged entry or more than maxBytes in all.
constexpr uint64_t kMaxWatermarkBytes = 64u * 1024 * 1024;
std::string ExtractWatermarkArchive(const std::string& archivePath,
                                    uint64_t maxBytes = kMaxWatermarkBytes);

// The picture shown under the mouse while the user places a watermark by hand: a bitmap file.
std::string WatermarkPreviewPicture();

// A picture's size in points at its own resolution (96 dpi when the file gives none). Throws
// imaging::ImageError for bytes that are no bitmap.
struct TPictureSize {
  int32_t Width = 0, Height = 0;
};
TPictureSize PictureSizeInPoints(const std::string& bmp);

// The barcode text from the dialog's choices: the custom text alone when chosen, else document
// number + ";", owner + ";", date + " " and time, each when ticked.
std::string BarcodeText(const TBarcodeChoice& choice, const std::string& date,
                        const std::string& time);
// Today's date in the user's short form and the current time in the user's form.
std::string ShortDateText();
std::string TimeText();

// The outside barcode DLLs, loaded by name and freed after the call. A missing DLL or function
// is shown in the message window.
// QREncode.dll QREncode(text, file, 0): true when it returned non-zero.
TDllResult<bool> MakeQrPicture(TWorkbenchUi& ui, const std::string& text, const std::string& file);
// MakePDF417.dll Make(text, length, file, 5, 2, 3, 40): reached when the call returned.
TDllResult<bool> MakePdf417Picture(TWorkbenchUi& ui, const std::string& text,
                                   const std::string& file);

}  // namespace seal::workbench
