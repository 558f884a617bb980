// Reduction of any picture to 8 bits with a palette.
#include <algorithm>
#include <array>

#include "imaging/bitmap.h"

namespace seal::imaging {

namespace {

constexpr size_t kMaxColors = 256;

// Packs BGR bytes as 0xRRGGBB, a key no larger than 0xFFFFFF.
uint32_t PackedColor(const uint8_t* bgr) {
  return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

// Indexed pictures keep their indices unchanged, widened to one byte each; only the palette is
// adjusted.
void ReducePaletted(const Bitmap& src, Bitmap& out) {
  if (src.Palette().empty()) throw ImageError(kPaletteError);
  const int bpp = src.BitsPerPixel();
  const int w = src.Width();
  uint8_t maxIndex = 0;
  for (int y = 0; y < src.Height(); ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < w; ++x) {
      uint8_t index;
      if (bpp == 8)
        index = s[x];
      else if (bpp == 4)
        index = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
      else
        index = (s[x >> 3] >> (7 - (x & 7))) & 1;
      d[x] = index;
      // The largest index in use decides how far the palette must reach.
      maxIndex = std::max(maxIndex, index);
    }
  }
  auto& palette = out.Palette();
  palette = src.Palette();
  // A byte index cannot reach past entry 255.
  if (palette.size() > kMaxColors) palette.resize(kMaxColors);
  // Indices past the palette show black, as PixelColor reads them.
  if (palette.size() <= maxIndex) palette.resize(size_t(maxIndex) + 1);
}

// Exact palette when the picture has at most 256 colours; false when it has more.
bool ReduceExact(const Bitmap& src, Bitmap& out) {
  // Open addressing, a quarter full at most; keys are colour + 1 so that 0 marks a free slot.
  constexpr size_t kSlots = 1024;
  // color + 1 is never 0, because packed colours stay below 2^24.
  std::array<uint32_t, kSlots> keys{};
  std::array<uint8_t, kSlots> values{};
  std::vector<Rgb> palette;
  // Whole bytes per pixel; the fourth byte of a 32-bit pixel is skipped, so alpha never splits one
  // colour into two.
  const int step = src.BitsPerPixel() / 8;
  // No packed colour equals this start value, so the first pixel is always looked up; after that,
  // a run of one colour skips the hash.
  uint32_t lastColor = 0xFFFFFFFF;
  uint8_t lastIndex = 0;
  for (int y = 0; y < src.Height(); ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < src.Width(); ++x, s += step) {
      const uint32_t color = PackedColor(s);
      if (color != lastColor) {
        // The 32-bit product wraps, and its top 10 bits pick one of the 1024 slots.
        size_t slot = (color * 2654435761u) >> 22;
        while (keys[slot] != 0 && keys[slot] != color + 1) slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == 0) {
          // A 257th colour gives up; the median cut then overwrites every row written so far.
          if (palette.size() == kMaxColors) return false;
          keys[slot] = color + 1;
          values[slot] = uint8_t(palette.size());
          palette.push_back(Rgb{s[2], s[1], s[0]});
        }
        lastColor = color;
        lastIndex = values[slot];
      }
      d[x] = lastIndex;
    }
  }
  out.Palette() = std::move(palette);
  return true;
}

// Median cut over a histogram with 5 bits per channel; palette entries are the mean of the
// exact colours in each box.
class MedianCut {
 public:
  // Builds a histogram of pixel counts and of r, g and b sums for each 15-bit bin.
  explicit MedianCut(const Bitmap& src) : m_src(src) {
    m_count.assign(kBins, 0);
    m_sum.assign(kBins * 3, 0);
    const int step = src.BitsPerPixel() / 8;
    for (int y = 0; y < src.Height(); ++y) {
      const uint8_t* s = src.Row(y);
      for (int x = 0; x < src.Width(); ++x, s += step) {
        const size_t bin = Bin(s);
        ++m_count[bin];
        m_sum[bin * 3] += s[2];
        m_sum[bin * 3 + 1] += s[1];
        m_sum[bin * 3 + 2] += s[0];
      }
    }
  }

  // Starts from the whole occupied cube and keeps splitting the box with the largest pixel count
  // times longest side, until there are 256 boxes or none can be split.
  void Run(Bitmap& out) {
    Box all;
    all.lo = {0, 0, 0};
    all.hi = {31, 31, 31};
    Shrink(all);
    std::vector<Box> boxes{all};
    while (boxes.size() < kMaxColors) {
      size_t best = boxes.size();
      uint64_t bestScore = 0;
      for (size_t i = 0; i < boxes.size(); ++i) {
        // A box covering one bin has extent 0 and scores 0, so it is never picked.
        const uint64_t score = boxes[i].count * uint64_t(LongestExtent(boxes[i]));
        if (score > bestScore) {
          bestScore = score;
          best = i;
        }
      }
      if (best == boxes.size()) break;  // every box holds a single bin
      Box other = Split(boxes[best]);
      boxes.push_back(other);
    }

    // The boxes are disjoint, so each occupied bin maps to exactly one palette entry.
    std::vector<uint8_t> binIndex(kBins, 0);
    auto& palette = out.Palette();
    palette.clear();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& box = boxes[i];
      uint64_t sum[3] = {0, 0, 0};
      for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
          for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
            const size_t bin = BinOf(r, g, b);
            binIndex[bin] = uint8_t(i);
            for (int c = 0; c < 3; ++c) sum[c] += m_sum[bin * 3 + c];
          }
      Rgb color;
      // A box with no pixels, which happens only for an empty picture, keeps the default colour.
      if (box.count) {
        // Rounded mean: a red sum of 1000 over 3 pixels gives (1000 + 1) / 3 = 333.
        color.r = uint8_t((sum[0] + box.count / 2) / box.count);
        color.g = uint8_t((sum[1] + box.count / 2) / box.count);
        color.b = uint8_t((sum[2] + box.count / 2) / box.count);
      }
      palette.push_back(color);
    }

    const int step = m_src.BitsPerPixel() / 8;
    for (int y = 0; y < m_src.Height(); ++y) {
      const uint8_t* s = m_src.Row(y);
      uint8_t* d = out.Row(y);
      for (int x = 0; x < m_src.Width(); ++x, s += step) d[x] = binIndex[Bin(s)];
    }
  }

 private:
  static constexpr size_t kBins = 32 * 32 * 32;
  struct Box {
    std::array<int, 3> lo, hi;  // inclusive bin ranges for r, g, b
    uint64_t count = 0;
  };

  static size_t BinOf(int r, int g, int b) { return size_t(r) << 10 | size_t(g) << 5 | size_t(b); }
  // Takes the top 5 bits of each channel, so a value of 200 falls in bin 25.
  static size_t Bin(const uint8_t* bgr) { return BinOf(bgr[2] >> 3, bgr[1] >> 3, bgr[0] >> 3); }
  static int LongestExtent(const Box& box) {
    return std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
  }

  // Tightens the box to its occupied bins and counts its pixels.
  void Shrink(Box& box) const {
    // Starting lo at the box's top and hi at its bottom lets the first occupied bin set both.
    std::array<int, 3> lo = box.hi, hi = box.lo;
    box.count = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          const uint32_t n = m_count[BinOf(r, g, b)];
          if (!n) continue;
          box.count += n;
          const int v[3] = {r, g, b};
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], v[c]);
            hi[c] = std::max(hi[c], v[c]);
          }
        }
    // An empty box keeps its old bounds.
    if (box.count) {
      box.lo = lo;
      box.hi = hi;
    }
  }

  // Cuts the box across its longest side where half of its pixels lie on either side; both
  // halves keep at least one occupied bin because the box was shrunk to its occupied extent.
  Box Split(Box& box) const {
    // Ties go to red, then green, the same side LongestExtent measures.
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
    std::array<uint64_t, 32> plane{};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          const int v[3] = {r, g, b};
          plane[v[axis]] += m_count[BinOf(r, g, b)];
        }
    int cut = box.lo[axis];
    uint64_t below = plane[cut];
    while (cut + 1 < box.hi[axis] && below * 2 < box.count) below += plane[++cut];
    Box upper = box;
    box.hi[axis] = cut;
    upper.lo[axis] = cut + 1;
    Shrink(box);
    Shrink(upper);
    return upper;
  }

  // This is a reference, so the object must not outlive the source picture; ReduceTo8Bit builds
  // and runs it in one expression.
  const Bitmap& m_src;
  std::vector<uint32_t> m_count;
  std::vector<uint64_t> m_sum;
};

}  // namespace

// Paletted pictures keep their indices. Others get an exact palette when they have at most 256
// colours, and a median cut otherwise; the resolution is copied in every case.
Bitmap ReduceTo8Bit(const Bitmap& bitmap) {
  const int bpp = bitmap.BitsPerPixel();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    throw ImageError(kUnsupportedFormat);
  Bitmap out(bitmap.Width(), bitmap.Height(), 8);
  out.SetResolution(bitmap.XPelsPerMeter(), bitmap.YPelsPerMeter());
  if (bitmap.HasPalette()) {
    ReducePaletted(bitmap, out);
  } else if (!ReduceExact(bitmap, out)) {
    MedianCut(bitmap).Run(out);
  }
  return out;
}

}  // namespace seal::imaging
