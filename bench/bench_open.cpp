// Opening a document and appending a one-object update must not grow with the page count:
// a 1-page and a 2,000-page file are compared in the same run (time and peak memory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/pdf_file.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;
// Filled by main before the benchmarks run; the maps are keyed by page count.
fs::path g_dir;
std::map<int, std::string> g_files;
std::map<int, double> g_seconds, g_cpuSeconds;

// CPU time of the whole process in seconds; unlike wall time, it leaves out waiting for the disk.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A plain document with a classic table: catalog, pages, and per page a page and a content
// stream.
std::string MakePdf(int pages) {
  std::string out = "%PDF-1.4\n";
  // Page i is object 3 + 2i and its content 4 + 2i, so the highest object number is 2 + 2·pages
  // and slot 0 stays for the free entry; for 1 page there are 5 slots.
  std::vector<size_t> offsets(size_t(3 + 2 * pages), 0);
  auto obj = [&](int n, const std::string& body) {
    offsets[size_t(n)] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  obj(2, "<</Type/Pages/Count " + std::to_string(pages) + "/Kids[" + kids + "]>>");
  for (int i = 0; i < pages; ++i) {
    int page = 3 + 2 * i;
    obj(page, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                  std::to_string(page + 1) + " 0 R>>");
    std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET\n" +
                          std::string(400, '%') + "\n";
    obj(page + 1,
        "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "endstream");
  }
  size_t xref = out.size();
  // offsets.size() already counts slot 0, so the loop below starts at 1 and the rows come in
  // object order.
  out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  char row[32];
  for (size_t i = 1; i < offsets.size(); ++i) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offsets[i]);
    out += row;
  }
  out += "trailer\n<</Size " + std::to_string(offsets.size()) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Opens read-write, adds one new dictionary, and appends it with SaveIncremental; the benchmark
// cuts the file back after each call.
void OpenAndUpdate(const std::string& path) {
  auto file = seal::platform::File::Open(path, seal::platform::OpenMode::ReadWriteDenyWrite);
  seal::engine::TPDFFile pdf;
  pdf.Open(file);
  seal::engine::TPDFIndirect* note = pdf.NewDictionary();
  note->Dict()->SetName("Type", "Annot");
  pdf.SaveIncremental();
}

// ru_maxrss is the peak for the whole process so far, in kilobytes, not for one call.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_OpenAndUpdate(benchmark::State& state) {
  int pages = int(state.range(0));
  const std::string& path = g_files[pages];
  // The original length is taken once; cutting back to it after each call removes the appended
  // update, so every iteration opens the same file.
  const auto original = fs::file_size(path);
  double total = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuNow();
    OpenAndUpdate(path);
    cpu += CpuNow() - c0;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    fs::resize_file(path, original);
    state.ResumeTiming();
  }
  g_seconds[pages] = total / double(state.iterations());
  g_cpuSeconds[pages] = cpu / double(state.iterations());
  state.counters["file_kb"] = double(original) / 1024;
  // The runs share one process, so the 2000-page figure also includes the 1-page run and the file
  // generation.
  state.counters["maxrss_kb"] = double(MaxRssKb());
}
BENCHMARK(BM_OpenAndUpdate)->Arg(1)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / ("bench_open_" + std::to_string(getpid()));
  fs::create_directories(g_dir);
  for (int pages : {1, 2000}) {
    g_files[pages] = (g_dir / ("doc" + std::to_string(pages) + ".pdf")).string();
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // benchmark opens it.
    std::ofstream(g_files[pages], std::ios::binary) << MakePdf(pages);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ratios need both page counts; running only one of them with a filter skips the summary.
  if (g_seconds.count(1) && g_seconds.count(2000))
    std::printf(
        "open + one-object update (wall, includes the flush to disk): 1 page %.1f us, "
        "2000 pages %.1f us, ratio %.2f\n"
        "open + one-object update (CPU): 1 page %.1f us, 2000 pages %.1f us, ratio %.2f\n"
        "peak RSS of the whole run %ld kB\n",
        g_seconds[1] * 1e6, g_seconds[2000] * 1e6, g_seconds[2000] / g_seconds[1],
        g_cpuSeconds[1] * 1e6, g_cpuSeconds[2000] * 1e6, g_cpuSeconds[2000] / g_cpuSeconds[1],
        MaxRssKb());
  fs::remove_all(g_dir);
  return 0;
}
