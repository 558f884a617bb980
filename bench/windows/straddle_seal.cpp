// A straddle seal over 100 pages of a long document against a single seal on the same document,
// in one run under Windows (or Wine). The straddle seal writes 100 signatures in one save, each
// over the whole file, so it must stay within 3 times the single seal. A multi-page seal on the
// same 100 pages shows what 100 signatures in one save cost whatever their pictures.
//   straddle_seal.exe [PAGES] [RUNS]
// PAGES: pages of the document (2000); RUNS: timed seals of each kind (5). Every seal starts
// from a fresh copy of the document in the temporary folder, removed afterwards.
#include <windows.h>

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
#include "engine/crypto.h"
#include "engine/security_handler.h"
#include "imaging/bitmap.h"
#include "throwaway_signer.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace seal;
using bench::MakeDocument;
using bench::SilentUi;

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path work =
      fs::temp_directory_path() / ("straddle-bench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(work / "temp");
  const std::string original = (work / "original.pdf").string();
  const std::string document = (work / "document.pdf").string();
  MakeDocument(original, pages);
  const double size = double(fs::file_size(original)) / 1e6;

  int failures = 0;
  {
    workbench::TfrmPDF form(
        {(work / "temp").string() + "\\", (work / "temp").string(), work.string()});
    form.SetUi(std::make_unique<SilentUi>());
    engine::TElPDFPublicKeySecurityHandler handler;
    handler.CertStorage() = ThrowAwaySigner();
    // A 200 x 200 seal at 96 dpi.
    imaging::Bitmap seal(200, 200, 24);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) seal.Row(y)[3 * x + 2] = uint8_t(x + y);
    seal.SetResolution(3780, 3780);
    const std::string sealBytes = imaging::WriteBmp(seal);

    // Each seal on a fresh copy; the copy is not timed.
    auto sealed = [&](const std::function<bool()>& sign) {
      CopyFileW(win::Wide(original).c_str(), win::Wide(document).c_str(), FALSE);
      form.LoadPDF(document);
      std::ofstream(form.SealImage, std::ios::binary) << sealBytes;
      form.SealImageDpiX = form.SealImageDpiY = 96;
      form.SealX = 300;
      form.SealY = 500;
      return Millis([&] { failures += !sign(); }) / 1000.0;
    };
    auto single = [&] {
      form.SealPageList = "1,";
      return form.SignMultiPage(handler);
    };
    // The same count of signatures with the whole seal: what 100 signatures cost in one save.
    std::string hundred;
    for (int p = 1; p <= 100; ++p) hundred += std::to_string(p) + ",";
    auto multiPage = [&] {
      form.SealPageList = hundred;
      return form.SignMultiPage(handler);
    };
    // The reader shows the first 100 pages to the straddle seal: one seal in 100 strips.
    auto straddle = [&] {
      form.PageCount = 100;
      form.PagesPerSeal = 100;
      form.SealLayout = 0;
      return form.SignStraddle(handler);
    };
    sealed(single);  // both start from a warm file cache
    sealed(straddle);
    std::vector<double> singleTimes, straddleTimes, multiPageTimes;
    for (int i = 0; i < runs; ++i) {
      singleTimes.push_back(sealed(single));
      straddleTimes.push_back(sealed(straddle));
      multiPageTimes.push_back(sealed(multiPage));
    }
    const double s = Median(singleTimes), t = Median(straddleTimes), m = Median(multiPageTimes);
    std::printf("document: %d pages, %.1f MB; %d runs each, median seconds\n", pages, size, runs);
    std::printf("%-36s %8.3f\n", "single seal (one page)", s);
    std::printf("%-36s %8.3f\n", "straddle seal (100 strips)", t);
    std::printf("%-36s %8.3f\n", "multi-page seal (100 pages)", m);
    std::printf("ratio %.2fx (target <= 3)\n", t / s);
  }
  fs::remove_all(work);
  if (failures) std::fprintf(stderr, "%d seals failed\n", failures);
  return failures ? 1 : 0;
}
