#pragma once
// Pieces of the seal writer shared between the write pass and the appearance builder.
#include <string>

#include "engine/document.h"
#include "pdf_filters.h"

namespace seal::engine::writer {

// Operation kinds drawn opaque (barcode, optical watermark): no transparency, no mask.
inline bool IsOpaqueKind(int operationKind) { return operationKind == 8 || operationKind == 41; }

// 0, 90, 180 or 270 for any multiple of 90 (360 and -90 included); other values behave as 0.
int NormalizeRotation(int degrees);

// The direct dictionary under key, created when missing or of another kind.
TPDFDictionary& SubDict(TPDFDictionary& holder, std::string_view key);

// Builds the normal appearance of one visible entry into field (and its popup for notes).
// form is the AcroForm dictionary for entries whose document kind uses the form, else nullptr.
// w and h are the size before the page rotation swaps them. Images are always deflated, content
// streams when compress is set. sharedImage holds the picture of the last entry with shareImage
// set; it is reused or replaced for such entries. Returns the outer form, the normal appearance.
TPDFIndirect* BuildAppearance(TPDFFile& file, TDeflater& deflater, const TElPDFSignature& entry,
                              TPDFDictionary& field, TPDFDictionary* popup, TPDFDictionary* form,
                              int w, int h, bool compress, TPDFIndirect*& sharedImage);

// The seal picture as image XObjects; returns the one drawn as img1.
TPDFIndirect* BuildSealImage(TPDFFile& file, TDeflater& deflater, const TElPDFSignature& entry);

// Image data as stored: CR LF appended, deflated at the fastest level.
std::string DeflateImageData(TDeflater& deflater, std::string raw);

}  // namespace seal::engine::writer
