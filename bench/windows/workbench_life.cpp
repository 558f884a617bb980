// Creating and destroying the workbench under Windows (or Wine): with a temporary folder of
// 10,000 files in 1,000 folders against a plain recursive listing of the same tree in the same
// run, and with an empty temporary folder, without and with a configuration file to decrypt.
//   workbench_life.exe [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/config_cipher.h"
#include "timing.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/temp_files.h"

namespace {

using seal::workbench::TfrmPDF;
using seal::workbench::TWorkbenchFolders;

double Median(int rounds, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(Millis(body));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What anything that walks the tree must at least do: list every folder, following none of
// the links.
size_t ListTree(const std::wstring& folder) {
  size_t n = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    ++n;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      n += ListTree(folder + L"\\" + name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return n;
}

void MakeFolder(const std::wstring& path) { CreateDirectoryW(path.c_str(), nullptr); }

void WriteSmallFile(const std::wstring& path, const std::string& bytes = "x") {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root =
      std::wstring(temp) + L"workbench-bench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring full = root + L"\\full", empty = root + L"\\empty", host = root + L"\\host",
                     none = root + L"\\none";
  for (const auto& f : {root, full, empty, host, none}) MakeFolder(f);

  // 100 folders of 9 subfolders: 1,000 folders, 10 files in each; a few of the suite's files
  // of today among them, which the clean-up must look at and keep.
  for (int i = 0; i < 100; ++i) {
    const std::wstring top = full + L"\\app" + std::to_wstring(i);
    MakeFolder(top);
    for (int j = 0; j < 10; ++j) {
      const std::wstring folder = j == 0 ? top : top + L"\\cache" + std::to_wstring(j);
      if (j) MakeFolder(folder);
      for (int k = 0; k < 10; ++k)
        WriteSmallFile(folder + L"\\" + std::to_wstring(k) + (k == 0 ? L".vqt.bmp" : L".dat"));
    }
  }
  const TWorkbenchFolders big{seal::win::Ansi(full) + "\\", seal::win::Ansi(none),
                              seal::win::Ansi(none)};
  const TWorkbenchFolders bare{seal::win::Ansi(empty) + "\\", seal::win::Ansi(none),
                               seal::win::Ansi(none)};
  TWorkbenchFolders configured = bare;
  configured.HostFolder = seal::win::Ansi(host);
  WriteSmallFile(host + L"\\PdfSealExt.cfg",
                 seal::engine::EncryptConfig("[common]\r\nSoftVer=2\r\n", SEAL_CONFIG_PASSPHRASE));

  size_t entries = 0;
  ListTree(full);  // warm the caches for both sides alike
  const double listing = Median(rounds, [&] { entries = ListTree(full); });
  const double life = Median(rounds, [&] { TfrmPDF form(big); });
  const double createBare = Median(rounds * 4, [&] { TfrmPDF form(bare); });
  double createConfigured = 0;
  bool read = false;
  {
    std::vector<double> times;
    for (int i = 0; i < rounds * 4; ++i) {
      TfrmPDF* form = nullptr;
      times.push_back(Millis([&] { form = new TfrmPDF(configured); }));
      read = form->Config.SoftVer == 2;
      delete form;
    }
    std::sort(times.begin(), times.end());
    createConfigured = times[times.size() / 2];
  }

  std::printf("tree: %zu entries\n", entries);
  std::printf("plain recursive listing        %8.2f ms\n", listing);
  std::printf("workbench create + destroy     %8.2f ms  (%.2fx the listing; target <= 2x)\n", life,
              life / listing);
  std::printf("create, empty temporary folder %8.2f ms  (target < 50 ms)\n", createBare);
  std::printf("  with PdfSealExt.cfg to read  %8.2f ms  (%s)\n", createConfigured,
              read ? "read" : "NOT READ");

  seal::workbench::RemovePageFolder(root);
  return read ? 0 : 1;
}
