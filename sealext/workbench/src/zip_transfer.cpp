#include "workbench/zip_transfer.h"

#include <windows.h>
#include <zip.h>

#include <memory>
#include <vector>

#include "winsupport/win.h"
#include "workbench/http_client.h"

namespace seal::workbench {
namespace {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileClose>;

[[noreturn]] void Fail(const std::string& step, const char* reason) {
  throw TransferError(step + ": " + reason);
}

// Opens the archive through the wide-character file source: our paths are in the ANSI code
// page, which the narrow entry points of the library would read as UTF-8.
ZipArchive OpenArchive(const std::string& path, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_win32w_create(win::Wide(path).c_str(), 0, 0, &error);
  if (!source) {
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    Fail("Opening the archive", reason.c_str());
  }
  zip_t* archive = zip_open_from_source(source, flags, &error);
  if (!archive) {
    zip_source_free(source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    Fail("Opening the archive", reason.c_str());
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

// Entry names are compared as stored first (archives from Windows tools keep the ANSI bytes),
// then as UTF-8 (archives that flag their names so).
zip_int64_t LocateEntry(zip_t* archive, const std::string& name) {
  zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) index = zip_name_locate(archive, win::Utf8(win::Wide(name)).c_str(), 0);
  return index;
}

}  // namespace

void WriteSingleEntryZip(const std::string& archivePath, const std::string& sourcePath,
                         const std::string& entryName) {
  ZipArchive archive = OpenArchive(archivePath, ZIP_CREATE | ZIP_TRUNCATE);
  zip_source_t* source = zip_source_win32w(archive.get(), win::Wide(sourcePath).c_str(), 0, 0);
  if (!source) Fail("Reading the document", zip_strerror(archive.get()));
  // Non-ASCII names that are no UTF-8 are stored as they are, as Windows tools do.
  const zip_int64_t index =
      zip_file_add(archive.get(), entryName.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    Fail("Adding the entry", zip_strerror(archive.get()));
  }
  if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
    Fail("Choosing deflate", zip_strerror(archive.get()));
  // zip_close writes the archive; on failure the archive is still ours to discard.
  if (zip_close(archive.get()) != 0) Fail("Writing the archive", zip_strerror(archive.get()));
  archive.release();
}

uint64_t ExtractZipEntry(const std::string& archivePath, const std::string& entryName,
                         const std::string& targetPath, uint64_t maxBytes) {
  ZipArchive archive = OpenArchive(archivePath, ZIP_RDONLY | ZIP_CHECKCONS);
  const zip_int64_t index = LocateEntry(archive.get(), entryName);
  if (index < 0) throw TransferError("The archive has no entry " + entryName);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) != 0)
    Fail("Reading the entry", zip_strerror(archive.get()));
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > maxBytes)
    throw TransferError("Entry over the transfer bound");
  ZipEntry entry(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
  if (!entry) Fail("Reading the entry", zip_strerror(archive.get()));

  const std::wstring target = win::Wide(targetPath);
  uint64_t total = 0;
  try {
    win::UniqueFile file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) win::ThrowLastError("CreateFile");
    std::vector<char> block(64 * 1024);
    for (;;) {
      const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
      if (got < 0) Fail("Reading the entry", zip_file_strerror(entry.get()));
      if (got == 0) break;
      // The stated size may lie; what counts is what comes out.
      total += uint64_t(got);
      if (total > maxBytes) throw TransferError("Entry over the transfer bound");
      DWORD written = 0;
      if (!WriteFile(file.Get(), block.data(), DWORD(got), &written, nullptr) ||
          written != DWORD(got))
        win::ThrowLastError("WriteFile");
    }
  } catch (...) {
    DeleteFileW(target.c_str());
    throw;
  }
  return total;
}

}  // namespace seal::workbench
