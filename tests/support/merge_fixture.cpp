/*
 * Builds the inputs of the merge tests and reads their results back. PagesPdf lays out a page tree
 * in a template that BuildPdf turns into bytes. SealXml, Description64 and SealPictureHex compose
 * seal descriptions that carry bitmap pictures as hex. ReadSealAnnots, ImageWidths and
 * RevisionCount open a written file with the engine's TPDFFile through Reader, which keeps the
 * platform file open for as long as the parsed file is in use.
 */
#include "merge_fixture.h"

#include <functional>
#include <stdexcept>

#include "bmp_fixture.h"
#include "engine/packet_codec.h"
#include "engine/pdf_file.h"
#include "engine/pdf_objects.h"
#include "pdf_fixture.h"
#include "platform/file.h"

namespace seal::test {

using namespace engine;

std::string PagesPdf(const std::vector<PageSpec>& pages) {
  // Object numbers are: catalog 1, page tree 2, pages 3 to 2 + n, content 3 + n, so /Size is 4 +
  // n. With two pages, the pages are 3 and 4, the content is 5 and /Size is 6.
  const int n = int(pages.size());
  const std::string content = std::to_string(3 + n);
  std::string kids, objects;
  for (int i = 0; i < n; ++i) {
    const PageSpec& p = pages[size_t(i)];
    const std::string number = std::to_string(3 + i);
    kids += number;
    kids += " 0 R ";
    objects += "{{obj " + number + "}}\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 ";
    objects += std::to_string(p.width) + " " + std::to_string(p.height) + "]";
    // /Rotate is written only when it is non-zero.
    if (p.rotate) objects += "/Rotate " + std::to_string(p.rotate);
    objects += "/Contents " + content + " 0 R>>\nendobj\n";
  }
  std::string t = "%PDF-1.4\n{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
  t += "{{obj 2}}\n<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(n) + ">>\nendobj\n";
  t += objects;
  // One 5000 by 5000 rectangle from the origin fills any page up to that size.
  t += "{{obj " + content + "}}\n<</Length {{len}}>>stream\n0 0 1 rg 0 0 5000 5000 re f\n";
  t += "endstream\nendobj\n{{xref}}trailer\n<</Size " + std::to_string(4 + n);
  t += "/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n";
  return BuildPdf(t);
}

std::string SealXml(const std::string& attributes, const std::string& imageHex,
                    const std::string& signdat, const std::string& cert) {
  std::string xml = "<seal " + attributes + ">";
  auto child = [&xml](const std::string& name, const std::string& text) {
    if (text == "-") return;
    xml += "<" + name + ">";
    xml += text;
    xml += "</" + name + ">";
  };
  child("SealImage", imageHex);
  child("Signdat", signdat);
  child("Cert", cert);
  return xml + "</seal>";
}

std::string Base64(const std::string& bytes) { return EncodeStream(bytes); }

std::string Description64(const std::vector<std::string>& elements) {
  std::string xml = "<seals>";
  for (const auto& e : elements) xml += e;
  return Base64(xml + "</seals>");
}

std::string SealPictureHex(int width, int height, int dpi) {
  // Columns below width / 2 are red, so width 5 gives two red columns (0 and 1) and three white
  // ones.
  return HexText(MakeBmp24(width, height, dpi, [width](int x, int) {
    return x < width / 2 ? Color{255, 0, 0} : Color{255, 255, 255};
  }));
}

namespace {
struct Reader {
  explicit Reader(const std::string& path)
      : file(platform::File::Open(path, platform::OpenMode::ReadOnly)) {
    pdf.Open(file);
  }
  platform::File file;
  TPDFFile pdf;
};

void CollectPages(TPDFDictionary& node, std::vector<TPDFDictionary*>& out, int depth) {
  // The walk is depth-first, so leaves come out in document order. A node without /Kids counts as
  // a page, kids that do not resolve to a dictionary are skipped, and the depth limit stops a tree
  // that refers back to itself.
  if (depth > 32) throw std::runtime_error("page tree too deep");
  if (auto* kids = node.LookupAs<TPDFArray>("Kids")) {
    for (size_t i = 0; i < kids->Count(); ++i)
      if (auto* kid = kids->ResolvedAt(i) ? kids->ResolvedAt(i)->As<TPDFDictionary>() : nullptr)
        CollectPages(*kid, out, depth + 1);
  } else {
    out.push_back(&node);
  }
}
}  // namespace

std::vector<SealAnnot> ReadSealAnnots(const std::string& path) {
  Reader r(path);
  std::vector<TPDFDictionary*> pages;
  CollectPages(*r.pdf.Root()->LookupAs<TPDFDictionary>("Pages"), pages, 0);
  std::vector<SealAnnot> out;
  for (size_t p = 0; p < pages.size(); ++p) {
    auto* annots = pages[p]->LookupAs<TPDFArray>("Annots");
    for (size_t i = 0; annots && i < annots->Count(); ++i) {
      TPDFObject* o = annots->ResolvedAt(i);
      auto* a = o ? o->As<TPDFDictionary>() : nullptr;
      if (!a) continue;
      SealAnnot s;
      // VQTSign wins when both keys are present, and annotations with neither key are skipped.
      s.key = a->Has("VQTSign") ? "VQTSign" : a->Has("VQTSign1") ? "VQTSign1" : "";
      if (s.key.empty()) continue;
      // Pages are numbered by their place among the collected leaves.
      s.page = int(p) + 1;
      auto* rect = a->LookupAs<TPDFArray>("Rect");
      // Only the first four entries are read; a shorter Rect leaves the rest at zero.
      for (size_t k = 0; rect && k < 4 && k < rect->Count(); ++k)
        s.rect[k] = rect->ResolvedAt(k)->As<TPDFReal>()->AsInt();
      s.name = a->GetString("T");
      s.record = a->GetString(s.key);
      s.opType = a->GetInt("VQTType");
      out.push_back(std::move(s));
    }
  }
  return out;
}

std::vector<int> ImageWidths(const std::string& path) {
  Reader r(path);
  std::vector<int> widths;
  for (int n = 1; n <= r.pdf.MaxObjectNumber(); ++n) {
    TPDFIndirect* o = nullptr;
    // An object number that fails to resolve is skipped rather than ending the scan.
    try {
      o = r.pdf.Resolve(n);
    } catch (...) {
      continue;
    }
    TPDFDictionary* d = o ? o->Dict() : nullptr;
    // Masks of white areas are images too; only the pictures count.
    if (d && d->GetName("Subtype") == "Image" && !d->Has("ImageMask"))
      widths.push_back(d->GetInt("Width"));
  }
  return widths;
}

int RevisionCount(const std::string& path) { return Reader(path).pdf.RevisionCount(); }

}  // namespace seal::test
