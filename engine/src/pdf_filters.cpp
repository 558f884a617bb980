/*
 * Turns stream data back into the bytes it encodes when its filter chain, apart from any Crypt
 * entries, is a single Flate filter, then undoes a TIFF or PNG predictor. Output is capped by a
 * limit that grows with the input size. TDeflater compresses with zlib and keeps one stream that
 * is reset between calls. Data passes from DecodeStreamData to Inflate with the limit from
 * InflateLimit, then on to the predictor chosen by the decode parameters.
 */
#include "pdf_filters.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/errors.h"
#include "engine/pdf_objects.h"

namespace seal::engine {

// The ratio is applied only when the product cannot pass the cap, so the multiplication cannot
// overflow. Any result is raised to at least 65536, so even a few input bytes may inflate to 64
// KiB.
size_t InflateLimit(size_t inputSize) {
  size_t limit = inputSize > kMaxInflateOutput / kMaxInflateRatio ? kMaxInflateOutput
                                                                  : inputSize * kMaxInflateRatio;
  return limit < 65536 ? 65536 : limit;
}

// Inflates 16 KiB at a time and checks the limit before each append, so the result never passes
// it. A failed init always reports Z_MEM_ERROR.
std::string Inflate(const std::string& data, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    throw EElPDFError(FormatText("Decompression failed, inflate returned [%d]", Z_MEM_ERROR));
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  int rc = Z_OK;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof buf - z.avail_out;
    // Going over the limit is reported with the Z_BUF_ERROR code.
    if (out.size() + got > limit) {
      inflateEnd(&z);
      throw EElPDFError(FormatText("Decompression failed, inflate returned [%d]", Z_BUF_ERROR));
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated data: keep what came out
    if (rc != Z_OK) {
      inflateEnd(&z);
      throw EElPDFError(FormatText("Decompression failed, inflate returned [%d]", rc));
    }
  }
  inflateEnd(&z);
  return out;
}

TDeflater::TDeflater() = default;

// The zlib stream exists only once Deflate has run, so it is ended only then.
TDeflater::~TDeflater() {
  if (m_z) deflateEnd(m_z.get());
}

std::string TDeflater::Deflate(std::string_view data) {
  auto failed = [](int rc) {
    return EElPDFError(FormatText("Compression failed, deflate returned [%d]", rc));
  };
  int rc = Z_OK;
  // The first call sets up the stream at level 1, the fastest; later calls reset it, which also
  // sets total_out back to zero.
  if (!m_z) {
    auto z = std::make_unique<z_stream>();
    if ((rc = deflateInit(z.get(), 1)) != Z_OK) throw failed(rc);
    m_z = std::move(z);
  } else if ((rc = deflateReset(m_z.get())) != Z_OK) {
    throw failed(rc);
  }
  z_stream& z = *m_z;
  // Room for the worst case, fed to zlib as compress2 does: at most uInt bytes a call.
  std::string out(compressBound(uLong(data.size())), '\0');
  size_t inLeft = data.size(), outLeft = out.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  // Both counts start at zero, so the first pass loads the first chunks of input and output.
  z.avail_in = z.avail_out = 0;
  do {
    if (z.avail_out == 0) {
      z.avail_out = uInt(std::min<size_t>(outLeft, UINT_MAX));
      outLeft -= z.avail_out;
    }
    if (z.avail_in == 0) {
      z.avail_in = uInt(std::min<size_t>(inLeft, UINT_MAX));
      inLeft -= z.avail_in;
    }
    // Z_FINISH is asked for only once all input has been handed over. The loop ends at
    // Z_STREAM_END, or on any error.
    rc = deflate(&z, inLeft ? Z_NO_FLUSH : Z_FINISH);
  } while (rc == Z_OK);
  if (rc != Z_STREAM_END) throw failed(rc);
  out.resize(size_t(z.total_out));
  return out;
}

// Here columns is bytes per row. Each row is a tag byte followed by that many bytes, so the size
// must be a multiple of columns plus 1. For example, columns 3 and 8 bytes give 2 rows and 6 bytes
// out. a is the byte bpp places to the left, b the byte above and c the byte above-left. The first
// row sees an all-zero row above it.
std::string UndoPngPredictor(const std::string& data, int columns, int bpp) {
  if (columns <= 0 || bpp <= 0) throw EElPDFError("Invalid PNG data");
  size_t row = size_t(columns);
  if (data.size() % (row + 1) != 0) throw EElPDFError("Invalid PNG data");
  size_t rows = data.size() / (row + 1);
  std::string out(rows * row, '\0');
  std::vector<uint8_t> prev(row, 0);
  size_t shift = size_t(bpp);
  for (size_t r = 0; r < rows; ++r) {
    const auto* in = reinterpret_cast<const uint8_t*>(data.data()) + r * (row + 1);
    auto* cur = reinterpret_cast<uint8_t*>(out.data()) + r * row;
    // Each row picks its own method from its tag, so one stream may mix them. An unknown tag
    // throws.
    int type = in[0];
    for (size_t i = 0; i < row; ++i) {
      uint8_t x = in[1 + i];
      uint8_t a = i >= shift ? cur[i - shift] : 0;
      uint8_t b = prev[i];
      uint8_t c = i >= shift ? prev[i - shift] : 0;
      switch (type) {
        case 0:
          cur[i] = x;
          break;
        case 1:
          cur[i] = uint8_t(x + a);
          break;
        case 2:
          cur[i] = uint8_t(x + b);
          break;
        case 3:
          cur[i] = uint8_t(x + ((a + b) >> 1));
          break;
        case 4: {
          // Ties go to a, then b, then c. For example, a=10, b=20, c=15 give p=15, pa=5, pb=5 and
          // pc=0, so c is chosen.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          uint8_t pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
          cur[i] = uint8_t(x + pred);
          break;
        }
        default:
          throw EElPDFError(FormatText("Unsupported PNG predictor: %d", type));
      }
    }
    prev.assign(cur, cur + row);
  }
  return out;
}

// Each sample adds the sample colors positions earlier in the same row, which has already been
// undone, so the sums carry along the row. Rows round up to whole bytes. For example, 3 columns of
// 1 color at 4 bits take 12 bits, so 2 bytes.
std::string UndoTiffPredictor(const std::string& data, int columns, int colors, int bpc) {
  if (columns <= 0 || colors <= 0 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
    throw EElPDFError("Invalid PNG data");
  const size_t samples = size_t(columns) * size_t(colors);
  const size_t row = (samples * size_t(bpc) + 7) / 8;
  std::string out = data;
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  // A short last row is undone as far as it goes.
  for (size_t at = 0; at < out.size(); at += row) {
    uint8_t* r = bytes + at;
    const size_t have = std::min(row, out.size() - at);
    if (bpc == 8) {
      for (size_t i = size_t(colors); i < have; ++i) r[i] = uint8_t(r[i] + r[i - size_t(colors)]);
    } else if (bpc == 16) {
      // Samples are big-endian 16-bit values, and sums wrap modulo 65536.
      for (size_t i = size_t(colors); (i + 1) * 2 <= have; ++i) {
        const size_t j = i - size_t(colors);
        unsigned v =
            (unsigned(r[2 * i]) << 8 | r[2 * i + 1]) + (unsigned(r[2 * j]) << 8 | r[2 * j + 1]);
        r[2 * i] = uint8_t(v >> 8);
        r[2 * i + 1] = uint8_t(v);
      }
    } else {
      // Samples narrower than a byte, most significant bits first.
      const unsigned mask = (1u << bpc) - 1;
      // For example, with 4 bits, sample 1 starts at bit 4, the shift is 0, and it is the low
      // nibble of byte 0.
      auto get = [&](size_t i) {
        const size_t bit = i * size_t(bpc);
        return (r[bit / 8] >> (8 - bpc - bit % 8)) & mask;
      };
      // The bound stops before a sample that would run past the bytes this row has.
      for (size_t i = size_t(colors); (i + 1) * size_t(bpc) <= have * 8; ++i) {
        const unsigned v = (get(i) + get(i - size_t(colors))) & mask;
        const size_t bit = i * size_t(bpc);
        const unsigned shift = unsigned(8 - bpc - bit % 8);
        // Clears only this sample's bits, then writes the sum there.
        r[bit / 8] = uint8_t((r[bit / 8] & ~(mask << shift)) | (v << shift));
      }
    }
  }
  return out;
}

namespace {
// A missing parameter or one out of range falls back to the default instead of being clamped. For
// example, Colors 0 gives 1.
int ParamInt(const TPDFDictionary* parms, const char* key, int def, int lo, int hi) {
  if (!parms) return def;
  int v = parms->GetInt(key, def);
  return v < lo || v > hi ? def : v;
}
}  // namespace

std::string DecodeStreamData(const TPDFStream& stream, const std::string& raw) {
  TPDFObject* filter = stream.Lookup("Filter");
  TPDFObject* parmsObj = stream.Lookup("DecodeParms");
  if (auto* a = filter ? filter->As<TPDFArray>() : nullptr) {
    // A Crypt filter was undone with the decryption (it selects the crypt filter): what is
    // left of the chain is this layer's.
    TPDFObject* parmsAll = parmsObj;
    auto* pa = parmsAll ? parmsAll->As<TPDFArray>() : nullptr;
    // Crypt entries are skipped and at most one other filter may remain. Its parameters come from
    // the same position when DecodeParms is an array, or otherwise from the single DecodeParms
    // object.
    filter = parmsObj = nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < a->Count(); ++i) {
      TPDFObject* f = a->ResolvedAt(i);
      auto* n = f ? f->As<TPDFName>() : nullptr;
      if (n && n->Name() == "Crypt") continue;
      if (++kept > 1) throw EElPDFError("Unsupported encoding filter");
      filter = f;
      parmsObj = pa ? (i < pa->Count() ? pa->ResolvedAt(i) : nullptr) : parmsAll;
    }
  } else if (auto* n = filter ? filter->As<TPDFName>() : nullptr; n && n->Name() == "Crypt") {
    filter = nullptr;
  }
  if (!filter) return raw;
  auto* name = filter->As<TPDFName>();
  if (!name || (name->Name() != "FlateDecode" && name->Name() != "Fl"))
    throw EElPDFError("Unsupported encoding filter");
  std::string out = Inflate(raw, InflateLimit(raw.size()));
  const TPDFDictionary* parms = DerefDict(parmsObj);
  if (!parms) return out;
  int predictor = parms->GetInt("Predictor", 1);
  // Predictor 1 or less means none, 2 is TIFF, and 3 to 9 are refused. Values of 10 and above all
  // go to PNG, where each row's tag chooses the method.
  if (predictor < 2) return out;
  if (predictor > 2 && predictor < 10)
    throw EElPDFError(FormatText("Unsupported predictor algorithm: %d", predictor));
  int colors = ParamInt(parms, "Colors", 1, 1, 32);
  int bpc = ParamInt(parms, "BitsPerComponent", 8, 1, 16);
  int columns = ParamInt(parms, "Columns", 1, 1, 1 << 24);
  if (predictor == 2) return UndoTiffPredictor(out, columns, colors, bpc);
  // Up to 2^24 columns, 32 colors and 16 bits make 2^33 bits, too many for an int, so the product
  // is taken in long long. In bytes that is at most 2^30, which fits an int. For example, 5
  // columns, 3 colors and 8 bits give 15 bytes per row and bpp 3.
  long long rowBits = 1LL * columns * colors * bpc;
  int rowBytes = int((rowBits + 7) / 8);
  int bpp = (colors * bpc + 7) / 8;
  return UndoPngPredictor(out, rowBytes, bpp);
}

}  // namespace seal::engine
