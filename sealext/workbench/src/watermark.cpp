/*
 * Supplies the pieces a watermark or barcode seal needs: the archive name and operation kind for
 * each watermark type, the joined bytes of a watermark archive, a preview bitmap, a bitmap's size
 * in points, and the barcode text with the current date and time. Barcode pictures come from two
 * DLLs that are loaded per call through TBarcodeDll. Its Find records in a TDllResult why no
 * function was obtained, and ReportMissing turns that into a message on the given TWorkbenchUi.
 * ExtractWatermarkArchive reports any failure as an empty string rather than as an error.
 */
#include "workbench/watermark.h"

#include <windows.h>
#include <zip.h>

#include <memory>

#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "winsupport/win.h"

namespace seal::workbench {
namespace {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// 96 dpi in pixels per metre: what a picture without a resolution is measured at.
constexpr int kScreenPelsPerMeter = 3780;

// One DLL for one call, freed when it goes.
class TBarcodeDll {
 public:
  // LoadLibraryW is given the wide form of name; a failed load leaves m_module empty, which Find
  // then reports as MissingDll on every lookup.
  explicit TBarcodeDll(const char* name) : m_module(LoadLibraryW(win::Wide(name).c_str())) {}
  // Returns the export cast to Function, or nullptr with result.call set to MissingDll or
  // MissingFunction; on success result is left as the caller made it.
  template <typename Function, typename T>
  Function Find(const char* function, TDllResult<T>& result) const {
    if (!m_module) {
      result.call = TDllCall::MissingDll;
      return nullptr;
    }
    // GetProcAddress yields a generic procedure pointer; going through void* lets it be cast to
    // the caller's signature, which has to match the export's real one.
    const auto found = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(m_module.Get(), function)));
    if (!found) result.call = TDllCall::MissingFunction;
    return found;
  }

 private:
  win::UniqueModule m_module;
};

// Shows an information message naming the DLL when it could not be loaded, and naming both the DLL
// and the function for any other call value.
void ReportMissing(TWorkbenchUi& ui, TDllCall call, const char* dll, const char* function) {
  if (call == TDllCall::MissingDll)
    ui.ShowMessage(win::Ansi(L"找不到动态链接库文件: ") + dll, msInformation);
  else
    ui.ShowMessage(win::Ansi(L"动态链接库'") + dll + win::Ansi(L"'找不到函数入口'") + function +
                       win::Ansi(L"'。"),
                   msInformation);
}

}  // namespace

// Any type other than wtOptical, unknown values included, picks the second archive;
// WatermarkOperationKind below splits the types the same way.
const char* WatermarkArchiveName(int type) {
  return type == wtOptical ? "VqtWaterMark.zip" : "DurArova.zip";
}

int WatermarkOperationKind(int type) {
  return type == wtOptical ? kOpticalWatermarkKind : kDigitalWatermarkKind;
}

// Joins every entry's bytes in index order into one string, and maxBytes bounds the sum over all
// entries: with maxBytes 100000, two entries of 60000 bytes fail at the second. An archive with no
// entries also yields an empty string.
std::string ExtractWatermarkArchive(const std::string& archivePath, uint64_t maxBytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The wide-character source: our paths are ANSI, which the narrow entry points read as UTF-8.
  zip_source_t* source = zip_source_win32w_create(win::Wide(archivePath).c_str(), 0, 0, &error);
  zip_t* opened =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  // zip_open_from_source takes over the source only on success; on failure it is still ours to
  // free.
  if (source && !opened) zip_source_free(source);
  zip_error_fini(&error);
  if (!opened) return {};
  const std::unique_ptr<zip_t, ZipDiscard> archive(opened);

  std::string bytes;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(
        zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
    // One entry that cannot be opened discards all the bytes gathered so far.
    if (!entry) return {};
    char block[64 * 1024];
    for (;;) {
      const zip_int64_t got = zip_fread(entry.get(), block, sizeof block);
      // A failed read includes a CRC that does not check out at the entry's end.
      if (got < 0) return {};
      if (got == 0) break;
      // What comes out counts, not what the directory claims.
      if (bytes.size() + uint64_t(got) > maxBytes) return {};
      bytes.append(block, size_t(got));
    }
  }
  return bytes;
}

std::string WatermarkPreviewPicture() {
  // A pale frame with a diagonal band: where the watermark goes, not what it looks like.
  constexpr int kWidth = 200, kHeight = 100;
  imaging::Bitmap picture(kWidth, kHeight, 8);
  picture.Palette() = {{255, 255, 255}, {160, 160, 200}, {225, 225, 240}};
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = picture.Row(y);
    for (int x = 0; x < kWidth; ++x) {
      // The outer two pixels on each side use palette index 1.
      const bool frame = x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2;
      // C++ % keeps the sign of x - 2*y: at x 20, y 5 the remainder is 10 and the pixel joins the
      // band (index 2); at x 50, y 10 it is 30 and stays white; at x 10, y 10 it is -10, which the
      // range check also sends to white.
      const int band = (x - 2 * y) % 40;
      row[x] = frame ? 1 : (band >= 0 && band < 12 ? 2 : 0);
    }
  }
  picture.SetResolution(kScreenPelsPerMeter, kScreenPelsPerMeter);
  return imaging::WriteBmp(picture);
}

TPictureSize PictureSizeInPoints(const std::string& bmp) {
  imaging::Bitmap picture = imaging::ReadBmp(bmp);
  // A picture that carries no resolution is measured as if it were shown at 96 dpi.
  if (picture.DpiX() <= 0 || picture.DpiY() <= 0)
    picture.SetResolution(kScreenPelsPerMeter, kScreenPelsPerMeter);
  const imaging::PointSize size = imaging::MeasurePoints(picture);
  return {size.width, size.height};
}

std::string BarcodeText(const TBarcodeChoice& c, const std::string& date, const std::string& time) {
  // Custom text replaces every other part. Otherwise the parts keep a fixed order, with ';' after
  // the number and the owner and a space after the date: number A1, owner Dept, date D and time T
  // give "A1;Dept;D T", and all flags off give an empty string.
  if (c.Custom) return c.CustomText;
  std::string text;
  if (c.DocumentNumber) text += c.DocumentNumberText + ";";
  if (c.Owner) text += c.OwnerText + ";";
  if (c.Date) text += date + " ";
  if (c.Time) text += time;
  return text;
}

std::string ShortDateText() {
  // Formats today's date in the user's short date format; the zeroed buffer means a call that
  // writes nothing yields an empty string.
  wchar_t text[80] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text, 80);
  return win::Ansi(text);
}

std::string TimeText() {
  wchar_t text[80] = {};
  // The current local time in the user's default time format, converted to ANSI like the date.
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, 80);
  return win::Ansi(text);
}

// The DLL stays loaded only for this call. value is true when QREncode returns nonzero, and the
// raw return stays in result.result.
TDllResult<bool> MakeQrPicture(TWorkbenchUi& ui, const std::string& text, const std::string& file) {
  constexpr char kDll[] = "QREncode.dll";
  using Function = int(__stdcall*)(const char*, const char*, int);
  TDllResult<bool> result;
  const TBarcodeDll dll(kDll);
  const auto encode = dll.Find<Function>("QREncode", result);
  if (!encode) {
    ReportMissing(ui, result.call, kDll, "QREncode");
    return result;
  }
  result.result = encode(text.c_str(), file.c_str(), 0);
  result.value = result.result != 0;
  return result;
}

TDllResult<bool> MakePdf417Picture(TWorkbenchUi& ui, const std::string& text,
                                   const std::string& file) {
  constexpr char kDll[] = "MakePDF417.dll";
  using Function = int(__stdcall*)(const char*, int, const char*, int, int, int, int);
  TDllResult<bool> result;
  const TBarcodeDll dll(kDll);
  const auto make = dll.Find<Function>("Make", result);
  if (!make) {
    ReportMissing(ui, result.call, kDll, "Make");
    return result;
  }
  // value is set to true whenever the function is found; the function's return goes only to
  // result.result.
  result.result = make(text.c_str(), int(text.size()), file.c_str(), 5, 2, 3, 40);
  result.value = true;
  return result;
}

}  // namespace seal::workbench
