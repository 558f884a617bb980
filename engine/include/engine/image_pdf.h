#pragma once
// A new PDF made of pictures only: version 1.3, nothing compressed, one page per picture. The
// page is as large as the picture in pixels, taken as PDF units, and the picture is drawn at
// (5, 5) with its own size as a 1-bit DeviceGray image. Each page goes to the file when it is
// added, so a long document never sits in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf_objects.h"
#include "platform/file.h"

namespace seal::engine {

class TImagePdfWriter {
 public:
  // Creates the file, or empties an existing one. Throws platform::FileError.
  explicit TImagePdfWriter(const std::string& path);
  TImagePdfWriter(const TImagePdfWriter&) = delete;
  TImagePdfWriter& operator=(const TImagePdfWriter&) = delete;

  // One page. rows: height rows of (width + 7) / 8 bytes, top row first, leftmost pixel in the
  // highest bit, 1 for white. Throws EElPDFError for an empty picture or rows of the wrong size.
  void AddPage(int width, int height, std::string_view rows);
  // The page tree, catalogue, cross-reference table and trailer, then flushed to the disk.
  // Throws EElPDFError when no page was added. Until this returns the file is no PDF; an
  // abandoned one is left for the caller to remove.
  void Finish();
  int PageCount() const { return int(m_pages.size()); }

 private:
  void Append(const std::string& bytes);
  // Writes "n 0 obj" ... "endobj" for object, recording where it starts.
  void WriteObject(int number, std::unique_ptr<TPDFObject> object);

  platform::File m_file;
  int64_t m_end = 0;
  std::vector<int64_t> m_offsets;  // by object number - 1; 0 until written
  std::vector<int> m_pages;        // object numbers of the page dictionaries
  bool m_finished = false;
};

}  // namespace seal::engine
