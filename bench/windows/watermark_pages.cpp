// A watermark on every page of a long document against a single seal on the same document, in
// one run under Windows (or Wine). The watermark is one save of one stamp per page, so it must
// stay within 3 times the single seal; its picture is stored once, so the file grows by one
// picture plus a small amount per page.
//   watermark_pages.exe [PAGES] [RUNS]
// PAGES: pages of the document (2000); RUNS: timed saves of each kind (5). Every save starts from
// a fresh copy of the document in the temporary folder, removed afterwards.
#include <windows.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_workbench.h"
#include "engine/document.h"
#include "engine/security_handler.h"
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "throwaway_signer.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/watermark.h"

namespace {

namespace fs = std::filesystem;
using namespace seal;
using bench::MakeDocument;
using bench::SilentUi;

// The watermark archive: one picture of noise-like colours, so it deflates poorly and its size
// shows plainly in the file's growth.
std::string MakeArchive(const std::string& path) {
  imaging::Bitmap picture(300, 200, 24);
  uint32_t state = 12345;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300 * 3; ++x) {
      state = state * 1103515245u + 12345u;
      picture.Row(y)[x] = uint8_t(200 + (state >> 24) % 56);
    }
  picture.SetResolution(3780, 3780);
  const std::string bytes = imaging::WriteBmp(picture);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_file_add(archive, "w.bmp", zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
  zip_close(archive);
  return bytes;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path work =
      fs::temp_directory_path() / ("watermark-bench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(work / "temp");
  const std::string original = (work / "original.pdf").string();
  const std::string document = (work / "document.pdf").string();
  MakeDocument(original, pages);
  const int64_t originalSize = int64_t(fs::file_size(original));

  int failures = 0;
  {
    workbench::TfrmPDF form(
        {(work / "temp").string() + "\\", (work / "temp").string(), work.string()});
    form.SetUi(std::make_unique<SilentUi>());
    const std::string picture = MakeArchive(form.WatermarkArchive(workbench::wtDigital));
    engine::TElPDFPublicKeySecurityHandler handler;
    handler.CertStorage() = ThrowAwaySigner();

    // Each save on a fresh copy; the copy is not timed.
    auto saved = [&](const std::function<bool()>& save) {
      CopyFileW(win::Wide(original).c_str(), win::Wide(document).c_str(), FALSE);
      form.LoadPDF(document);
      std::ofstream(form.SealImage, std::ios::binary) << picture;
      form.SealImageDpiX = form.SealImageDpiY = 96;
      form.SealX = 300;
      form.SealY = 500;
      return Millis([&] { failures += !save(); }) / 1000.0;
    };
    auto single = [&] {
      form.SealPageList = "1,";
      return form.SignMultiPage(handler);
    };
    auto watermark = [&] {
      form.WatermarkChoice = {1, workbench::wtDigital};
      return form.WriteWatermark(true);
    };
    // Where a watermark's time goes, by the engine's own steps (seconds): open and page walk,
    // queueing, the write pass and building the update, writing it.
    auto phases = [&] {
      CopyFileW(win::Wide(original).c_str(), win::Wide(document).c_str(), FALSE);
      LARGE_INTEGER frequency, mark;
      QueryPerformanceFrequency(&frequency);
      std::vector<double> at;
      auto stamp = [&] {
        QueryPerformanceCounter(&mark);
        at.push_back(double(mark.QuadPart) / double(frequency.QuadPart));
      };
      stamp();
      platform::File file = platform::File::Open(document, platform::OpenMode::ReadWriteDenyWrite);
      engine::TElPDFDocument doc;
      doc.Open(file, engine::OpenMode::Full);
      const auto& list = doc.Pages();
      stamp();
      for (size_t i = list.size(); i-- > 0;) {
        engine::TElPDFSignature& entry = doc.Signature(doc.AddSignature());
        entry.kind = engine::EntryKind::Stamp;
        entry.widget.appearanceMode = 2;
        if (i + 1 == list.size()) entry.widget.imageData = picture;
        entry.shareImage = true;
        entry.pageIndex = int(i);
        entry.widget.autoSize = entry.widget.autoPosition = false;
        entry.operationKind = 40;
      }
      stamp();
      doc.onSaveStep = [&](engine::SaveStep step) {
        if (step == engine::SaveStep::Built) stamp();
      };
      doc.Close(true);
      stamp();
      std::printf("phases: open %.3f, queue %.3f, write pass + build %.3f, write %.3f\n",
                  at[1] - at[0], at[2] - at[1], at[3] - at[2], at[4] - at[3]);
    };
    phases();
    saved(single);  // both start from a warm file cache
    saved(watermark);
    std::vector<double> singleTimes, watermarkTimes;
    for (int i = 0; i < runs; ++i) {
      singleTimes.push_back(saved(single));
      watermarkTimes.push_back(saved(watermark));
    }
    const std::string update = ReadAll(document).substr(size_t(originalSize));
    const double s = Median(singleTimes), w = Median(watermarkTimes);
    std::printf("document: %d pages, %.1f MB; %d runs each, median seconds\n", pages,
                double(originalSize) / 1e6, runs);
    std::printf("%-40s %8.3f\n", "single seal (one page, signed)", s);
    std::printf("%-40s %8.3f\n", "watermark (every page, one save)", w);
    std::printf("ratio %.2fx (target <= 3)\n", w / s);
    std::printf(
        "growth: %zu bytes; picture %zu bytes as a bitmap, %d image objects; "
        "%.0f bytes a page beyond the picture\n",
        update.size(), picture.size(), Count(update, "/Subtype /Image"),
        double(update.size() - std::min(update.size(), picture.size())) / pages);
  }
  fs::remove_all(work);
  if (failures) std::fprintf(stderr, "%d saves failed\n", failures);
  return failures ? 1 : 0;
}
