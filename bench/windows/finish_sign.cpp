// A unit seal signed into a large working file by the workbench (SoftVer 3: the key from a PFX
// file) against `pdfseal sign` of the same file with the same key and picture, in one run
// under Windows (or Wine). Both write one signature and hash the whole file once; the workbench
// must stay within 1.3 times the command line.
//   finish_sign.exe [MB] [RUNS]
// MB: size of the document (200); RUNS: timed seals of each (5). Every seal starts from a fresh
// copy of the document in the temporary folder (the copy is not timed), removed afterwards.
// pdfseal.exe is taken from this program's folder.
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
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "throwaway_signer.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace seal;
using bench::SilentUi;

// The floor: SHA-1 of the whole file in 1 MB reads, as any signer of it must do at least.
double HashSeconds(const std::string& path) {
  return Millis([&] {
           const platform::File file = platform::File::Open(path, platform::OpenMode::ReadOnly);
           engine::Hasher hasher(engine::DigestAlgorithm::SHA1);
           std::vector<char> block(1 << 20);
           for (int64_t at = 0;;) {
             const size_t got = file.ReadAt(at, block.data(), block.size());
             if (got == 0) break;
             hasher.Update(block.data(), got);
             at += int64_t(got);
           }
           hasher.Finish();
         }) /
         1000.0;
}

// Pages of about 1 MB of uncompressed text each, written as they are made.
void MakeDocument(const std::string& path, int megabytes) {
  std::ofstream out(path, std::ios::binary);
  int64_t at = 0;
  std::vector<int64_t> offsets;
  auto put = [&](const std::string& s) {
    out << s;
    at += int64_t(s.size());
  };
  auto object = [&](const std::string& body) {
    offsets.push_back(at);
    put(std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
  };
  const int pages = std::max(1, megabytes);
  put("%PDF-1.4\n");
  object("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  std::string text;
  for (int line = 0; text.size() < (1u << 20); ++line)
    text += "BT 72 " + std::to_string(800 - line % 44 * 18) + " Td (Line " + std::to_string(line) +
            " of a long page of the benchmark document) Tj ET\n";
  for (int i = 0; i < pages; ++i) {
    object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents " + std::to_string(4 + 2 * i) +
           " 0 R>>");
    object("<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "endstream");
  }
  const int64_t xref = at;
  put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  char row[32];
  for (int64_t offset : offsets) {
    std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offset));
    put(row);
  }
  put("trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
}

// Runs a command line to its end; its exit code.
DWORD RunProgram(const std::wstring& commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return DWORD(-1);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

std::wstring Quoted(const std::string& s) { return L"\"" + win::Wide(s) + L"\""; }

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path pdfseal = fs::path(self).parent_path() / "pdfseal.exe";
  if (!fs::exists(pdfseal)) {
    std::fprintf(stderr, "pdfseal.exe is not beside this program\n");
    return 1;
  }
  const fs::path work =
      fs::temp_directory_path() / ("finish-bench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(work / "temp");
  const std::string original = (work / "original.pdf").string();
  const std::string document = (work / "document.pdf").string();
  const std::string pfx = (work / "signer.pfx").string();
  const std::string passwordFile = (work / "password.txt").string();
  const std::string picture = (work / "seal.bmp").string();
  MakeDocument(original, megabytes);
  const double size = double(fs::file_size(original)) / 1e6;

  // One key for both: a PFX the workbench reads as a seal file's certificate and pdfseal as --p12.
  const std::string password = "bench-only";
  std::ofstream(pfx, std::ios::binary) << ThrowAwayPfx(password);
  std::ofstream(passwordFile, std::ios::binary) << password;
  // A 200 x 200 seal at 96 dpi: 150 x 150 points.
  imaging::Bitmap seal(200, 200, 24);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) seal.Row(y)[3 * x + 2] = uint8_t(x + y);
  seal.SetResolution(3780, 3780);
  const std::string sealBytes = imaging::WriteBmp(seal);
  std::ofstream(picture, std::ios::binary) << sealBytes;

  int failures = 0;
  {
    workbench::TfrmPDF form(
        {(work / "temp").string() + "\\", (work / "temp").string(), work.string()});
    form.SetUi(std::make_unique<SilentUi>());
    form.Config.SoftVer = 3;

    auto fresh = [&] {
      if (!CopyFileW(win::Wide(original).c_str(), win::Wide(document).c_str(), FALSE)) ++failures;
    };
    // The seal at (300, 500) from the top-left corner, as the reader hands it over.
    auto workbenchSeal = [&] {
      fresh();
      form.LoadPDF(document);
      std::ofstream(form.SealImage, std::ios::binary) << sealBytes;
      form.SealImageDpiX = form.SealImageDpiY = 96;
      form.SealX = 300;
      form.SealY = 500;
      form.SealWidth = form.SealHeight = 150;
      form.SealPageNo = 1;
      form.PageRotate = 0;
      return Millis([&] { failures += !form.SignSingleSeal("", 1, pfx, password); }) / 1000.0;
    };
    // The same place and the same digest (SHA-1) from the command line.
    const std::wstring command = Quoted(pdfseal.string()) + L" sign " + Quoted(document) +
                                 L" --p12 " + Quoted(pfx) + L" --password-file " +
                                 Quoted(passwordFile) + L" --image " + Quoted(picture) +
                                 L" --page 1 --x 300 --y 350 --digest sha1";
    auto commandLineSeal = [&] {
      fresh();
      return Millis([&] { failures += RunProgram(command) != 0; }) / 1000.0;
    };
    workbenchSeal();  // both start from a warm file cache
    commandLineSeal();
    std::vector<double> workbenchTimes, commandLineTimes, hashTimes;
    for (int i = 0; i < runs; ++i) {
      workbenchTimes.push_back(workbenchSeal());
      commandLineTimes.push_back(commandLineSeal());
      hashTimes.push_back(HashSeconds(original));
    }
    const double w = Median(workbenchTimes), c = Median(commandLineTimes);
    std::printf("document: %.1f MB; %d runs each, median seconds\n", size, runs);
    std::printf("%-36s %8.3f\n", "workbench SignSingleSeal (PFX)", w);
    std::printf("%-36s %8.3f\n", "pdfseal sign (same key)", c);
    std::printf("%-36s %8.3f\n", "SHA-1 of the file alone", Median(hashTimes));
    std::printf("ratio %.2fx (target <= 1.3)\n", w / c);
  }
  fs::remove_all(work);
  if (failures) std::fprintf(stderr, "%d seals failed\n", failures);
  return failures ? 1 : 0;
}
