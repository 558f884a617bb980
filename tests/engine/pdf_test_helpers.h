/*
 * Writes the bytes to doc.pdf in a new temporary folder and, unless open is false, opens the PDF
 * over that file; Bytes rereads the file from disk.
 */
#pragma once
// Opens fixture bytes as a TPDFFile over a temporary file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "expect.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::test {

struct OpenedPdf {
  TempDir dir;
  // dir is declared first, so it already exists when this initializer names a file inside it.
  std::string path = dir.File("doc.pdf");
  platform::File file;
  engine::TPDFFile pdf;

  explicit OpenedPdf(const std::string& bytes, bool open = true) {
    WriteFile(path, bytes);
    file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    if (open) pdf.Open(file);
  }
  std::string Bytes() const { return ReadFile(path); }
};

}  // namespace seal::test
