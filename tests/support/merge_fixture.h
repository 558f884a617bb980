#pragma once
// Documents, seal descriptions and a reader of the seals written, for the merge tests.
#include <string>
#include <vector>

namespace seal::test {

struct PageSpec {
  int width = 595, height = 842, rotate = 0;
};

// A classic-table PDF with these pages (catalog 1, pages 2, pages from 3, one shared content
// stream after them that paints the page blue, so transparent parts of a seal show blue).
std::string PagesPdf(const std::vector<PageSpec>& pages);
inline std::string A4Pdf(int pages) { return PagesPdf(std::vector<PageSpec>(size_t(pages))); }

// One seal element: <seal attributes><SealImage>hex</SealImage><Signdat>..</Signdat><Cert>..
// </Cert></seal>; a child is left out when its text is the single character "-".
std::string SealXml(const std::string& attributes, const std::string& imageHex,
                    const std::string& signdat = "5349474E", const std::string& cert = "43455254");
// "<seals>" + elements + "</seals>", Base64-wrapped as callers pass it.
std::string Description64(const std::vector<std::string>& elements);
std::string Base64(const std::string& bytes);

// A width x height picture at dpi, red on its left half and white on its right, as hex text.
std::string SealPictureHex(int width, int height, int dpi = 72);

// One seal annotation as written into the file.
struct SealAnnot {
  int page = 0;  // 1-based
  int rect[4] = {0, 0, 0, 0};
  std::string name;    // T
  std::string key;     // "VQTSign" or "VQTSign1"
  std::string record;  // the record bytes
  int opType = 0;      // VQTType
};
// Every annotation carrying a seal record, in page order.
std::vector<SealAnnot> ReadSealAnnots(const std::string& path);
// /Width of every picture (image XObject other than a mask) in the file, in object-number order.
std::vector<int> ImageWidths(const std::string& path);
// Number of cross-reference sections (one per revision).
int RevisionCount(const std::string& path);

}  // namespace seal::test
