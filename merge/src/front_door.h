#pragma once
// Checks shared by the command-line front doors (stamp, sign): seal pictures in the formats
// people have, sizes, and boxes that must lie on the page.
#include <string>

#include "engine/document.h"
#include "imaging/measure.h"

namespace seal::merge {

struct SealPicture {
  std::string bmp;  // what the seal writers embed
  imaging::PointSize size;
};

// Reads a BMP, PNG or JPEG file; errors name the file.
SealPicture LoadSealPicture(const std::string& path);

// Negative sizes are refused; a missing width or height follows from the other through the
// picture's aspect ratio; both missing: the picture's own size.
void ResolveSize(double& width, double& height, const imaging::PointSize& picture);

struct Box {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The page's CropBox (its MediaBox when it has none), inherited through the page tree.
Box CropBoxOf(engine::TPDFFile& file, const engine::TElPDFPageInfo& page);

// Refuses a box that is not wholly inside the page's CropBox, naming both.
void CheckOnPage(engine::TPDFFile& file, const engine::TElPDFPageInfo& page, int pageNumber,
                 const Box& box);

// The name of a seal, signature or empty signature field the document already has, or "".
bool NameTaken(const engine::TElPDFDocument& doc, const std::string& name);

}  // namespace seal::merge
