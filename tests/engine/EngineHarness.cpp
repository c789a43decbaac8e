/*
 * Makes test images, runs the engine on them as a host would, and computes the expected result by
 * a slow, direct method. RunEngine pads the image, feeds it to the engine in strips or as one
 * preview, and reads the output back into an image. ReferenceFilter works out each pixel from its
 * full neighbourhood, sharing only the tables of PrepareFilter with the engine. Both put the same
 * TransparencyMarker values in the fourth plane, so their results can be compared sample by
 * sample.
 */
#include "tests/engine/EngineHarness.h"

#include <algorithm>
#include <cstring>

// This is a SplitMix64 step: the state advances by a constant and a mixed copy of it supplies the
// upper 32 bits. The sequence depends only on the starting state.
uint32_t TestRandom::Next() {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t((z ^ (z >> 31)) >> 32);
}

int32_t TestRandom::Range(int32_t low, int32_t high) {
  // Both ends are included: Range(-3, 3) takes the remainder by 7, 0 to 6, and adds -3. The high
  // end must not be below the low one, and their distance plus one must fit an int32_t.
  return low + int32_t(Next() % uint32_t(high - low + 1));
}

TestImage MakeImage(int32_t width, int32_t height, int32_t planes, int32_t depth, Pattern pattern,
                    TestRandom& random) {
  TestImage image{width, height, planes, depth, {}};
  image.samples.resize(size_t(width) * height * planes);
  const int32_t top = depth == 16 ? 32768 : 255;
  // Braces fix the order of the three draws from left to right, so a given state yields the same
  // image with every compiler.
  const int32_t base[3] = {random.Range(0, top), random.Range(0, top), random.Range(0, top)};
  const int32_t amplitude = random.Range(1, top);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < planes; ++p) {
        int32_t v = 0;
        const int32_t b = base[p % 3];
        switch (pattern) {
          case Pattern::kNoise:
            v = random.Range(0, top);
            break;
          case Pattern::kUniform:
            v = b;
            break;
          case Pattern::kGradient:
            // The product must stay within 32 bits: at 16-bit depth the bracketed sum has to be
            // below 65536. Values beyond the top are clamped after the switch.
            v = b + (x * 7 + y * 3 + p * 11) * top / 256 + random.Range(0, top / 64);
            break;
          case Pattern::kSteps:
            // Blocks of five columns by seven rows alternate between a value and its complement,
            // and neighbouring planes are in opposite phase.
            v = ((x / 5 + y / 7 + p) % 2 ? b : top - b) + random.Range(-top / 32, top / 32);
            break;
          case Pattern::kSpeckle:
            // An amplitude below 8 divides to 0 and leaves the image uniform.
            v = b + random.Range(-amplitude / 8, amplitude / 8);
            break;
          case Pattern::kVerticalColourRamp:
            // Green stays constant while the other planes run from 0 in the first row to the top
            // in the last. The maximum avoids a division by zero for an image of one row.
            v = (p == 1 ? b : y * top / std::max(1, height - 1));
            break;
        }
        image.At(y, x, p) = std::min(top, std::max(0, v));
      }
    }
  }
  return image;
}

int32_t TransparencyMarker(int32_t y, int32_t x, int32_t depth) {
  // The value depends on the position, so a fourth sample that is overwritten or moved shows up.
  // The modulus 32769 lets 32768 occur.
  return (y * 31 + x * 17 + 5) % (depth == 16 ? 32769 : 256);
}

namespace {

int32_t BytesPerSample(int32_t depth) { return depth == 16 ? 2 : 1; }

void StoreSample(uint8_t* row, int32_t index, int32_t depth, int32_t value) {
  if (depth == 16) {
    const uint16_t v = uint16_t(value);
    // Rows may start at odd addresses when extraRowBytes is odd, so the sample is copied bytewise.
    std::memcpy(row + 2 * index, &v, 2);
  } else {
    row[index] = uint8_t(value);
  }
}

int32_t LoadSample(const uint8_t* row, int32_t index, int32_t depth) {
  if (depth == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  return row[index];
}

}  // namespace

TestImage RunEngine(const TestImage& image, const FilterSettings& settings,
                    const RunOptions& options) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  // A preview runs at 8 bits, and StoreSample then keeps only the low byte, so the image must
  // already hold samples of 0 to 255.
  const int32_t depth = options.preview ? 8 : image.depth;
  const int32_t bps = BytesPerSample(depth);

  // The host's input: the image with 10 replicated rows and columns before and 11 after.
  const int32_t inRowBytes = (w + 21) * image.planes * bps + options.extraRowBytes;
  std::vector<uint8_t> padded(size_t(inRowBytes) * (h + 21));
  for (int32_t r = 0; r < h + 21; ++r) {
    for (int32_t c = 0; c < w + 21; ++c) {
      // Padded row 10 is image row 0; rows 0 to 9 repeat it, and rows from h + 10 on repeat the
      // last one. Columns work the same way.
      const int32_t y = std::min(h - 1, std::max(0, r - 10));
      const int32_t x = std::min(w - 1, std::max(0, c - 10));
      for (int32_t p = 0; p < image.planes; ++p) {
        StoreSample(padded.data() + size_t(r) * inRowBytes, c * image.planes + p, depth,
                    image.At(y, x, p));
      }
    }
  }
  const int32_t outRowBytes = w * image.planes * bps + options.extraRowBytes;
  std::vector<uint8_t> out(size_t(outRowBytes) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t p = 0; p < image.planes; ++p) {
        StoreSample(out.data() + size_t(y) * outRowBytes, x * image.planes + p, depth,
                    p == 3 ? TransparencyMarker(y, x, depth) : 0);
      }
    }
  }

  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.planes = int16_t(image.planes);
  record.depth = depth;
  record.filterRect = Rect{0, 0, int16_t(h), int16_t(w)};
  record.inputRate = options.inputRate;
  record.inRowBytes = inRowBytes;
  record.outRowBytes = outRowBytes;

  FilterEngine engine;
  std::vector<uint8_t> buffer(size_t(WorkingBufferSize(record)));
  // The engine's line pointers lead into this buffer, so it must neither be resized nor freed
  // before the last strip is done.
  LayoutWorkingBuffer(engine, record, buffer.data());
  PrepareFilter(engine, settings, record, record.filterRect);

  if (options.preview) {
    record.outRect = record.filterRect;
    record.inData = padded.data();
    record.outData = out.data();
    FilterPreviewRect(engine, record);
  } else {
    // Strips go from top to bottom through the same engine, and the last may be shorter: 10 rows
    // in strips of 4 give 0-4, 4-8 and 8-10. stripRows must be positive or the loop would not
    // advance.
    for (int32_t top = 0; top < h; top += options.stripRows) {
      record.outRect =
          Rect{int16_t(top), 0, int16_t(std::min(h, top + options.stripRows)), int16_t(w)};
      GrowInputRect(record);
      // Padded row top holds image row top - 10, so the input starts ten rows above the strip's
      // first output row.
      record.inData = padded.data() + size_t(top) * inRowBytes;
      record.outData = out.data() + size_t(top) * outRowBytes;
      FilterStrip(engine, record);
    }
  }

  TestImage result{w, h, image.planes, depth, {}};
  result.samples.resize(image.samples.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t p = 0; p < image.planes; ++p) {
        result.At(y, x, p) =
            LoadSample(out.data() + size_t(y) * outRowBytes, x * image.planes + p, depth);
      }
    }
  }
  return result;
}

namespace {

struct Cell {
  int32_t y, dr, db;
};

int32_t Clamp(int32_t v, int32_t high) { return v <= 0 ? 0 : (v >= high ? high : v); }

}  // namespace

TestImage ReferenceFilter(const TestImage& image, const FilterSettings& settings, Fixed inputRate) {
  // The engine's tables, which the preparation tests check against their definitions.
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.inputRate = inputRate;
  FilterEngine engine;
  const Rect rect{0, 0, int16_t(image.height), int16_t(image.width)};
  // Only the tables are used here, so no working buffer is laid out.
  PrepareFilter(engine, settings, record, rect);
  const SmoothingKernel& k = engine.kernel;
  const int32_t radius = int32_t(k.radius);

  const int32_t w = image.width;
  const int32_t h = image.height;
  const int32_t pw = w + 21;
  const int32_t ph = h + 21;
  const bool deep = image.depth == 16;
  std::vector<Cell> cells(size_t(pw) * ph);
  for (int32_t r = 0; r < ph; ++r) {
    for (int32_t c = 0; c < pw; ++c) {
      const int32_t y = std::min(h - 1, std::max(0, r - 10));
      const int32_t x = std::min(w - 1, std::max(0, c - 10));
      const int32_t red = image.At(y, x, 0);
      const int32_t green = image.At(y, x, 1);
      const int32_t blue = image.At(y, x, 2);
      Cell& cell = cells[size_t(r) * pw + c];
      if (deep) {
        // Adding 32768 keeps the differences from going negative before the shift, which gives 0
        // to 1024 for luma and 0 to 512 for the differences.
        cell = Cell{(red + 2 * green + blue) >> 7, (red - green + 32768) >> 7,
                    (blue - green + 32768) >> 7};
      } else {
        cell = Cell{red + 2 * green + blue, red - green + 255, blue - green + 255};
      }
    }
  }
  auto at = [&](int32_t r, int32_t c) -> const Cell& { return cells[size_t(r) * pw + c]; };
  auto mean = [&](const int32_t* values) {  // values[radius] is the centre
    uint32_t sum = uint32_t(values[radius]) * 65536u;
    for (int32_t d = 1; d <= radius; ++d) {
      sum += uint32_t(k.weight[d]) * uint32_t(values[radius - d] + values[radius + d]);
    }
    // Adding half the total before dividing rounds to the nearest integer.
    return int32_t((sum + k.half) / k.total);
  };
  auto vertical = [&](int32_t r, int32_t c) {
    int32_t values[21];
    for (int32_t i = -radius; i <= radius; ++i) values[radius + i] = at(r + i, c).y;
    return mean(values);
  };

  TestImage result = image;
  for (int32_t oy = 0; oy < h; ++oy) {
    for (int32_t ox = 0; ox < w; ++ox) {
      // The offset of 10 leaves room for the widest window: r - 10 is at least 0 and r + 10 at
      // most h + 19, inside the h + 21 padded rows.
      const int32_t r = oy + 10;
      const int32_t c = ox + 10;
      int32_t values[21];
      // Columns are averaged before rows, and each pass rounds to an integer, so swapping the
      // passes could change the result.
      for (int32_t j = -radius; j <= radius; ++j) values[radius + j] = vertical(r, c + j);
      const int32_t s = mean(values);
      const Cell& source = at(r, c);
      const int32_t e = s - source.y;
      // The error e lies between -1024 and 1024, hence the offset of 1024 into the table. The
      // shift rounds down, not toward zero: a product of -1 gives -1.
      const int32_t y2 =
          source.y + ((e * engine.lumaWeight[1024 + e] * engine.toneWeight[source.y]) >> 16);
      int32_t boxDr = 0;
      int32_t boxDb = 0;
      for (int32_t i = -10; i <= 10; ++i) {
        for (int32_t j = -10; j <= 10; ++j) {
          boxDr += at(r + i, c + j).dr;
          boxDb += at(r + i, c + j).db;
        }
      }
      // The window has 21 * 21 = 441 cells. The table is indexed by the mean less the source,
      // offset by 1024, and its entry is added as it stands.
      const int32_t dr2 = source.dr + engine.chromaShift[1024 + boxDr / 441 - source.dr];
      const int32_t db2 = source.db + engine.chromaShift[1024 + boxDb / 441 - source.db];
      int32_t rgb[3];
      if (deep) {
        const int32_t rd = 128 * dr2 - 32768;
        const int32_t bd = 128 * db2 - 32768;
        // Luma is 4 * green plus both differences, which is solved for green here; the division
        // truncates toward zero. Red and blue use this green before it is clamped, otherwise
        // strong colours would come out differently.
        const int32_t g = (128 * y2 - rd - bd + 2) / 4;
        rgb[0] = Clamp(rd + g, 32768);
        rgb[1] = Clamp(g, 32768);
        rgb[2] = Clamp(bd + g, 32768);
      } else {
        const int32_t rd = dr2 - 255;
        const int32_t bd = db2 - 255;
        const int32_t g = (y2 - rd - bd + 2) / 4;
        rgb[0] = Clamp(rd + g, 255);
        rgb[1] = Clamp(g, 255);
        rgb[2] = Clamp(bd + g, 255);
      }
      for (int32_t p = 0; p < 3; ++p) result.At(oy, ox, p) = rgb[p];
      if (image.planes == 4) result.At(oy, ox, 3) = TransparencyMarker(oy, ox, image.depth);
    }
  }
  return result;
}
