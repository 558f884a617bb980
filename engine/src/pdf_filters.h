#pragma once
// The only filters this layer undoes itself: FlateDecode with PNG or TIFF predictors.
#include <cstddef>
#include <string>

namespace seal::engine {

class TPDFStream;

// Output is capped so a small hostile stream cannot expand without bound.
constexpr size_t kMaxInflateRatio = 1100;
constexpr size_t kMaxInflateOutput = size_t(256) << 20;
size_t InflateLimit(size_t inputSize);

// "Decompression failed, inflate returned [%d]" on corrupt data or when the output passes limit.
std::string Inflate(const std::string& data, size_t limit);
// Fastest level: appearance streams and seal pictures are written on every seal.
std::string Deflate(const std::string& data);
// PNG predictors (10 and above) row by row; columns is the row size in bytes.
std::string UndoPngPredictor(const std::string& data, int columns, int bytesPerPixel);
// TIFF predictor 2: each sample is stored as its difference from the same colour component of
// the sample before it in the row.
std::string UndoTiffPredictor(const std::string& data, int columns, int colors, int bpc);
// Undoes /Filter (none or FlateDecode) and /DecodeParms of the stream.
std::string DecodeStreamData(const TPDFStream& stream, const std::string& raw);

}  // namespace seal::engine
