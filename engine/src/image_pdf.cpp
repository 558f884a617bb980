/*
 * Writes a new PDF in which each page shows one 1-bit grey picture. The constructor empties the
 * file and writes the header. Each AddPage call appends a page, its content stream and its image
 * as three numbered objects, and records where each one starts. Finish then fills the first two
 * object numbers with the page tree and the catalogue, writes the cross-reference table from the
 * recorded offsets and the trailer, and closes the file. Pages can only be added before Finish,
 * which needs at least one page.
 */
#include "engine/image_pdf.h"

#include <cstdio>

#include "engine/errors.h"
#include "pdf_writer.h"

namespace seal::engine {
namespace {

constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kImageOffset = 5;  // where the picture sits on its page
// A classic cross-reference row has ten digits for the offset.
constexpr int64_t kMaxOffset = 9999999999;

std::unique_ptr<TPDFRef> RefTo(int number) { return std::make_unique<TPDFRef>(number, 0); }

}  // namespace

TImagePdfWriter::TImagePdfWriter(const std::string& path)
    : m_file(platform::File::Open(path, platform::OpenMode::CreateDenyWrite)) {
  // Catalogue and page tree come last but keep the first numbers.
  m_offsets.assign(2, 0);
  // Truncating drops any bytes already in the file, so a shorter output leaves nothing old past
  // its end.
  m_file.Truncate(0);
  // The second line tells transfer programs that the file is binary.
  Append("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
}

void TImagePdfWriter::Append(const std::string& bytes) {
  m_file.WriteAt(m_end, bytes.data(), bytes.size());
  m_end += int64_t(bytes.size());
}

void TImagePdfWriter::WriteObject(int number, std::unique_ptr<TPDFObject> object) {
  // This is checked before writing because this object's offset is m_end, and it must fit a
  // ten-digit row.
  if (m_end > kMaxOffset) throw EElPDFError("File too large");
  TPDFIndirect indirect(number, 0, std::move(object));
  // Object n's offset is stored at index n-1, so the table rows follow the object numbers.
  m_offsets[size_t(number) - 1] = m_end;
  Append(SerializeIndirect(indirect, "\n", m_end));
}

void TImagePdfWriter::AddPage(int width, int height, std::string_view rows) {
  if (m_finished) throw EElPDFError("Document already finished");
  // Rows are packed one bit per pixel and each row starts on a byte boundary: width 10 and height
  // 3 need (10+7)/8 = 2 bytes a row, 6 in all.
  if (width <= 0 || height <= 0 || rows.size() != size_t((width + 7) / 8) * size_t(height))
    throw EElPDFError("Invalid image data");
  // With only the two reserved slots in use, the first page is object 3, its content 4 and its
  // image 5, and the next page starts at 6.
  const int page = int(m_offsets.size()) + 1;
  const int content = page + 1;
  const int image = page + 2;
  m_offsets.resize(m_offsets.size() + 3, 0);

  auto pageDict = std::make_unique<TPDFDictionary>();
  pageDict->SetName("Type", "Page");
  pageDict->Set("Parent", RefTo(kPageTree));
  auto box = std::make_unique<TPDFArray>();
  for (int v : {0, 0, width, height}) box->AddNumber(v);
  pageDict->Set("MediaBox", std::move(box));
  auto resources = std::make_unique<TPDFDictionary>();
  auto procSet = std::make_unique<TPDFArray>();
  procSet->AddName("PDF");
  procSet->AddName("ImageB");
  resources->Set("ProcSet", std::move(procSet));
  auto xobjects = std::make_unique<TPDFDictionary>();
  xobjects->Set("Im1", RefTo(image));
  resources->Set("XObject", std::move(xobjects));
  pageDict->Set("Resources", std::move(resources));
  pageDict->Set("Contents", RefTo(content));
  WriteObject(page, std::move(pageDict));

  auto contentStream = std::make_unique<TPDFStream>();
  // Scales the unit-square image to width by height points and moves it kImageOffset points from
  // the lower left, e.g. q 10 0 0 3 5 5 cm for a 10 by 3 image.
  contentStream->SetData("q\n" + std::to_string(width) + " 0 0 " + std::to_string(height) + " " +
                         std::to_string(kImageOffset) + " " + std::to_string(kImageOffset) +
                         " cm\n/Im1 Do\nQ\n");
  WriteObject(content, std::move(contentStream));

  auto imageStream = std::make_unique<TPDFStream>();
  imageStream->SetName("Type", "XObject");
  imageStream->SetName("Subtype", "Image");
  imageStream->SetInt("Width", width);
  imageStream->SetInt("Height", height);
  imageStream->SetName("ColorSpace", "DeviceGray");
  imageStream->SetInt("BitsPerComponent", 1);
  imageStream->SetData(std::string(rows));
  WriteObject(image, std::move(imageStream));

  m_pages.push_back(page);
}

void TImagePdfWriter::Finish() {
  if (m_finished) return;
  if (m_pages.empty()) throw EElPDFError("Document has no pages");

  auto tree = std::make_unique<TPDFDictionary>();
  tree->SetName("Type", "Pages");
  auto kids = std::make_unique<TPDFArray>();
  for (int page : m_pages) kids->Add(RefTo(page));
  tree->Set("Kids", std::move(kids));
  tree->SetInt("Count", int64_t(m_pages.size()));
  WriteObject(kPageTree, std::move(tree));

  auto catalog = std::make_unique<TPDFDictionary>();
  catalog->SetName("Type", "Catalog");
  catalog->Set("Pages", RefTo(kPageTree));
  WriteObject(kCatalog, std::move(catalog));

  if (m_end > kMaxOffset) throw EElPDFError("File too large");
  const int64_t xrefAt = m_end;
  // Entry 0 is the head of the free list, and every row is exactly 20 bytes, which is what the
  // reserve counts on.
  std::string table = "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n";
  table.reserve(table.size() + (m_offsets.size() + 1) * 20 + 128);
  table += "0000000000 65535 f\r\n";
  char row[32];
  for (int64_t offset : m_offsets) {
    // Offsets are whole numbers of ten digits whatever their size: never a float format.
    std::snprintf(row, sizeof row, "%010lld 00000 n\r\n", static_cast<long long>(offset));
    table += row;
  }
  TPDFDictionary trailer;
  // Size counts the free entry 0 as well as every written object.
  trailer.SetInt("Size", int64_t(m_offsets.size() + 1));
  trailer.Set("Root", RefTo(kCatalog));
  table += "trailer\n";
  trailer.Serialize(table);
  table += "\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  Append(table);
  m_file.Sync();
  m_file.Close();
  m_finished = true;
}

}  // namespace seal::engine
