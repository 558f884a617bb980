#pragma once
// What the workbench benchmarks share: a text document of many pages and a user interface that
// only prints what it is asked to show.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "workbench/ui.h"

namespace seal::bench {

// Pages with a text content stream each, in one flat page tree.
inline void MakeDocument(const std::string& path, int pages) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  add("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  for (int i = 0; i < pages; ++i) {
    add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents " + std::to_string(4 + 2 * i) +
        " 0 R>>");
    std::string text;
    for (int line = 0; line < 40; ++line)
      text += "BT 72 " + std::to_string(800 - line * 18) + " Td (Page " + std::to_string(i + 1) +
              ", line " + std::to_string(line) + " of the benchmark document) Tj ET\n";
    add("<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "endstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char row[21];
  for (size_t offset : offsets) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    pdf += row;
  }
  pdf += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
}

class SilentUi : public workbench::TWorkbenchUi {
 public:
  int ShowMessage(const std::string& text, int) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return workbench::kResultYes;
  }
  void ShowError(const std::string& failure) override {
    std::fprintf(stderr, "error: %s\n", failure.c_str());
  }
};

}  // namespace seal::bench
