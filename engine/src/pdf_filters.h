#pragma once
// The only filters this layer undoes itself: FlateDecode with PNG or TIFF predictors.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace seal::engine {

class TPDFStream;

// Output is capped so a small hostile stream cannot expand without bound.
constexpr size_t kMaxInflateRatio = 1100;
constexpr size_t kMaxInflateOutput = size_t(256) << 20;
size_t InflateLimit(size_t inputSize);

// "Decompression failed, inflate returned [%d]" on corrupt data or when the output passes limit.
std::string Inflate(const std::string& data, size_t limit);
// Fastest level: appearance streams and seal pictures are written on every seal. One state
// serves every stream of a save: setting up zlib's buffers costs more than deflating a seal
// picture, and many times more where large allocations are slow (Wine), so a save with a
// hundred pictures would spend most of its time there. The output is the same as a fresh
// state's.
class TDeflater {
 public:
  TDeflater();
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  std::string Deflate(std::string_view data);

 private:
  std::unique_ptr<z_stream_s> m_z;  // set up on first use
};
// PNG predictors (10 and above) row by row; columns is the row size in bytes.
std::string UndoPngPredictor(const std::string& data, int columns, int bytesPerPixel);
// TIFF predictor 2: each sample is stored as its difference from the same colour component of
// the sample before it in the row.
std::string UndoTiffPredictor(const std::string& data, int columns, int colors, int bpc);
// Undoes /Filter (none or FlateDecode) and /DecodeParms of the stream.
std::string DecodeStreamData(const TPDFStream& stream, const std::string& raw);

}  // namespace seal::engine
