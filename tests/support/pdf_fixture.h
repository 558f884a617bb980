#pragma once
// Small PDFs written as readable templates; BuildPdf fills in every offset so a test can show a
// bad table row or a short /Length plainly.
//
// Markers (processed left to right, so offsets refer to what comes before them):
//   {{obj N}}, {{obj N G}}   "N G obj"; records where object N starts (generation 0 default)
//   {{len}}                  the byte count of the data of the next "stream" ... "endstream"
//                            (between the line break after "stream" and the one before
//                            "endstream")
//   {{xref}}                 a classic table: for the first revision "0 n" covering objects
//                            0..max with free rows for gaps; later revisions get one
//                            subsection per run of the objects defined since the previous table
//   {{xrefstream N extra}}   a cross-reference stream object N (W [1 4 1], unfiltered) for the
//                            objects of this revision, itself included; "extra" opens its
//                            dictionary (so it can override /W, /Index, /Filter ...), with $prev
//                            replaced by the previous table's offset
//   {{startxref}}            offset of the last {{xref}} / {{xrefstream}}
//   {{prev}}                 offset of the table before the last one
//   {{offset N}}             offset of the latest definition of object N
//
// Example:
//   BuildPdf("%PDF-1.4\n"
//            "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
//            "{{obj 2}}\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
//            "{{xref}}trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n");
#include <string>
#include <string_view>
#include <vector>

namespace seal::test {

std::string BuildPdf(std::string_view tmpl);

// A one-revision file of the given objects, numbered from 1, with a classic table; trailerExtra
// is appended inside the trailer after /Size and /Root 1 0 R.
std::string PdfFromObjects(const std::vector<std::string>& objects,
                           const std::string& trailerExtra = {});

// A valid one-page document (catalog 1, pages 2, page 3, content stream 4) with a classic table.
std::string MinimalPdfTemplate();
// The same objects with a cross-reference stream (object 5) instead of the table.
std::string MinimalXrefStreamPdfTemplate();

}  // namespace seal::test
