// The workbench's VerifySignature against VerifySign of PdfSealMerge.dll on the same large
// signed file, in one run under Windows (or Wine). Both hash the whole file once; the workbench
// must not cost more than 1.3 times the merge library's export.
//   verify_signature.exe [MB] [RUNS]
// MB: data in the document besides its one page (200); RUNS: timed calls of each (5). The file
// is made in the temporary folder, signed once with a throw-away key and removed afterwards.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PdfSealMerge.h"
#include "bench_workbench.h"
#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/security_handler.h"
#include "platform/file.h"
#include "throwaway_signer.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace seal;
using bench::SilentUi;

double Seconds(const std::function<void()>& body) { return Millis(body) / 1000.0; }

// The example page plus a stream of `megabytes` of noise, then one PKCS#7 signature over all.
void MakeSignedDocument(const std::string& source, const std::string& path, int megabytes) {
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  {
    auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    engine::TPDFFile pdf;
    pdf.Open(file);
    std::string noise(size_t(megabytes) * 1000000, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : noise) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = char(x);
    }
    engine::TPDFIndirect* stream = pdf.NewStream();
    stream->Stream()->SetData(std::move(noise));
    pdf.SaveIncremental();
  }
  engine::TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = ThrowAwaySigner();
  handler.SubFilterSetting = 1;
  handler.Digest = engine::DigestAlgorithm::SHA256;
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TElPDFDocument doc;
  doc.Open(file);
  engine::TElPDFSignature& sig = doc.Signature(doc.AddSignature());
  sig.handler = &handler;
  sig.signerName = "Benchmark Signer";
  sig.invisible = true;
  doc.Close(true);
}

// Nothing is shown while timing; a message would mean the verification went wrong.
}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path here = fs::path(self).parent_path();
  win::UniqueModule merge(LoadLibraryW((here / L"PdfSealMerge.dll").c_str()));
  if (!merge) {
    std::fprintf(stderr, "PdfSealMerge.dll not found beside the program\n");
    return 1;
  }
  using VerifySignFn = int32_t(SEAL_STDCALL*)(const char*, int32_t);
  const auto verifySign = reinterpret_cast<VerifySignFn>(
      reinterpret_cast<void*>(GetProcAddress(merge.Get(), "VerifySign")));

  const fs::path work =
      fs::temp_directory_path() / ("verify-bench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(work / "temp");
  const std::string document = (work / "signed.pdf").string();
  std::printf("making a signed document with %d MB of data...\n", megabytes);
  MakeSignedDocument(SEAL_SOURCE_DIR "/examples/sample.pdf", document, megabytes);
  const double size = double(fs::file_size(document)) / 1e6;

  int failures = 0;
  {
    workbench::TfrmPDF form(
        {(work / "temp").string() + "\\", (work / "temp").string(), here.string()});
    form.SetUi(std::make_unique<SilentUi>());
    form.LoadPDF(document);

    auto merged = [&] { failures += verifySign(document.c_str(), 1) != 0; };
    auto workbench = [&] { failures += !form.VerifySignature("Signature1", false); };
    merged();  // both start from a warm file cache
    workbench();
    std::vector<double> mergeTimes, workbenchTimes;
    for (int i = 0; i < runs; ++i) {
      mergeTimes.push_back(Seconds(merged));
      workbenchTimes.push_back(Seconds(workbench));
    }
    const double m = Median(mergeTimes), w = Median(workbenchTimes);
    std::printf("file: %.1f MB, %d runs each, median seconds\n", size, runs);
    std::printf("%-32s %8.3f  (%.0f MB/s)\n", "VerifySign (PdfSealMerge.dll)", m, size / m);
    std::printf("%-32s %8.3f  (%.0f MB/s)\n", "TfrmPDF::VerifySignature", w, size / w);
    std::printf("ratio %.2fx (target <= 1.3)\n", w / m);
  }
  fs::remove_all(work);
  if (failures) std::fprintf(stderr, "%d calls did not find the signature valid\n", failures);
  return failures ? 1 : 0;
}
