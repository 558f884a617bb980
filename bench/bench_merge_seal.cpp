// MergeSeal of one single seal into a 1-page and a 2,000-page document: time per call and the
// peak memory of a process that makes one call, then the ratio of the two sizes. Adding a seal
// reads the tail and the objects it touches, so both ratios should stay small.
//   bench_merge_seal [benchmark options]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/packet_codec.h"
#include "merge/merge.h"

namespace {

namespace fs = std::filesystem;

// Pages share one content stream; a flat page tree, a classic table.
std::string ManyPagesPdf(int pages) {
  // object numbers each body by its position, starting at 1, and records where it starts; the
  // order catalog, pages, content, page dictionaries is what makes the kids 4 + i match.
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  // For pages = 2 the kids are "4 0 R 5 0 R ", the objects run 1 to 5, and the table and Size
  // count 6.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  object("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  // Every page points at this one stream (object 3), so each extra page adds only its small
  // dictionary.
  const std::string content = "0 0 1 rg 72 72 451 698 re f\n";
  object("<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "endstream");
  for (int i = 0; i < pages; ++i)
    object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 3 0 R>>");
  const size_t xref = pdf.size();
  // Entry 0 is the free-list head, so the count is objects + 1 and the rows that follow are in
  // object order, each exactly 20 bytes.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char row[24];
    // A 20-character row plus its terminator fits the 24-byte buffer.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
    pdf += row;
  }
  pdf += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// An 80 x 80 picture at 72 dpi, 24 bits, as the hexadecimal text of its bitmap file.
std::string PictureHex() {
  // A row of 240 bytes is a multiple of 4, so the rows need no padding: 19,200 pixel bytes plus a
  // 54-byte header make 19,254.
  const int w = 80, h = 80, row = w * 3;
  const uint32_t data = uint32_t(row * h), size = 54 + data;
  std::string bmp(size, '\0');
  // put writes v little-endian in n bytes, as the BMP header stores its numbers.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
  };
  bmp[0] = 'B', bmp[1] = 'M';
  // File size, pixel offset, info-header size 40, width, and a positive height (rows stored
  // bottom-up); compression at offset 30 stays zero, which means uncompressed.
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4);
  // Planes, bit depth, pixel data size, and the two resolution fields.
  put(26, 1, 2), put(28, 24, 2), put(34, data, 4), put(38, 2835, 4), put(42, 2835, 4);
  // The first two bytes of each pixel stay zero.
  for (uint32_t i = 54; i < size; i += 3) bmp[i + 2] = char(0xff);  // red
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // Two uppercase digits per byte, high nibble first: 19,254 bytes become 38,508 characters.
  for (unsigned char c : bmp) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// One seal on page 1 at 100, 200, 80 by 80, with placeholder Signdat and Cert, encoded with
// EncodeStream.
std::string Description64() {
  return seal::engine::EncodeStream(
      "<seals><seal sealID=\"S\" pn=\"1\" x=\"100\" y=\"200\" w=\"80\" h=\"80\"><SealImage>" +
      PictureHex() + "</SealImage><Signdat>00</Signdat><Cert>00</Cert></seal></seals>");
}

// Holds both documents in memory for the whole run, in a temporary directory named after the
// process id.
struct Files {
  fs::path dir;
  std::map<int, std::string> originals;  // pages -> bytes
  Files() {
    dir = fs::temp_directory_path() / ("bench_merge_seal." + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int pages : {1, 2000}) originals[pages] = ManyPagesPdf(pages);
  }
  ~Files() { fs::remove_all(dir); }
  // Rewrites and truncates the file from the saved bytes, so every MergeSeal call starts from the
  // same unsealed document.
  std::string Fresh(int pages) const {
    const std::string path = (dir / ("doc" + std::to_string(pages) + ".pdf")).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << originals.at(pages);
    return path;
  }
};

// Set by main before any benchmark runs; the --seal-once child returns before it is ever set.
Files* g_files = nullptr;
std::string g_self;
std::map<int, double> g_seconds, g_peakKb;

// Peak resident memory of a fresh process that makes one call.
long PeakKbOfOneCall(const std::string& path) {
  // A fresh exec of this binary keeps the parent's benchmark memory out of the child's peak.
  const pid_t child = fork();
  if (child == 0) {
    execl(g_self.c_str(), g_self.c_str(), "--seal-once", path.c_str(), nullptr);
    // Reached only if execl fails; exit code 127 makes the function return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource use; ru_maxrss is in kilobytes on Linux.
  wait4(child, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void BM_MergeSeal(benchmark::State& state) {
  const int pages = int(state.range(0));
  const std::string d64 = Description64();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Writing the fresh copy is paused, and the steady_clock pair below times MergeSeal alone.
    const std::string path = g_files->Fresh(pages);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const auto report = seal::merge::MergeSeal(path, d64);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.result != 0) state.SkipWithError("MergeSeal did not seal");
  }
  // Average seconds per call; the peak is then taken once, outside the timed loop, on another
  // fresh copy.
  g_seconds[pages] = total / double(state.iterations());
  g_peakKb[pages] = double(PeakKbOfOneCall(g_files->Fresh(pages)));
  state.counters["peak_kB"] = g_peakKb[pages];
  state.counters["file_kB"] = double(g_files->originals.at(pages).size()) / 1024.0;
}
// Only 1 and 2000 may be used as arguments: Fresh and originals.at throw for a page count that
// Files did not build.
BENCHMARK(BM_MergeSeal)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Child mode is checked first, so a child builds no documents and makes no directory; the
  // export's result becomes the exit code that PeakKbOfOneCall tests.
  if (argc == 3 && std::strcmp(argv[1], "--seal-once") == 0)
    return seal::merge::MergeSeal(argv[2], Description64()).result;
  // The running binary's path, read from Linux's /proc, because execl needs a real path.
  g_self = fs::read_symlink("/proc/self/exe").string();
  // Files lives on main's stack, so its directory is removed only after the summary.
  Files files;
  g_files = &files;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed only when both sizes ran and the 1-page values are positive, which leaves out a failed
  // child's -1.
  if (g_seconds.count(1) && g_seconds.count(2000) && g_seconds[1] > 0 && g_peakKb[1] > 0)
    std::printf("2000 pages / 1 page: time x%.2f, peak memory x%.2f\n",
                g_seconds[2000] / g_seconds[1], g_peakKb[2000] / g_peakKb[1]);
  return 0;
}
