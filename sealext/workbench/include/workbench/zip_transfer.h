#pragma once
// Zip archives of the document transfers: one entry, deflated. Failures are TransferError.
#include <cstdint>
#include <string>

namespace seal::workbench {

// Writes a new archive at archivePath (replacing any file there) holding the file sourcePath as
// its one entry, named entryName, deflated.
void WriteSingleEntryZip(const std::string& archivePath, const std::string& sourcePath,
                         const std::string& entryName);

// Writes the content of the entry named entryName of the archive at archivePath into
// targetPath and returns its size. The entry's name only selects it; nothing is ever written
// under a name taken from the archive. Fails for a file that is no archive, a missing entry, an
// entry that does not check out (CRC, size) and an entry of more than maxBytes; targetPath is
// then gone.
uint64_t ExtractZipEntry(const std::string& archivePath, const std::string& entryName,
                         const std::string& targetPath, uint64_t maxBytes);

}  // namespace seal::workbench
