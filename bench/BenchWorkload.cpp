/*
 * Generates a repeatable test image and drives the engine over it through the FilterRecord and
 * FilterEngine kept in BenchImage. MakeBenchImage must come first, since it sizes the buffers,
 * fills the record and lays out the working buffer. The main and preview passes each set the rate,
 * outRect and data pointers they need and prepare the engine again, so neither depends on what the
 * other left behind. All passes write to the same output, and OutputChecksum therefore describes
 * the one that ran last.
 */
#include "bench/BenchWorkload.h"

#include <algorithm>
#include <cstring>

#include "engine/EngineInternal.h"

void MakeBenchImage(BenchImage& image, int32_t width, int32_t height, int32_t depth) {
  image.width = width;
  image.height = height;
  image.depth = depth;
  const int32_t bps = depth == 16 ? 2 : 1;
  // Samples of 16 bits run from 0 to 32768 here, not to 65535.
  const int32_t top = depth == 16 ? 32768 : 255;
  // A row carries 10 margin pixels on the left and 11 on the right: at width 4000 and 8 bits that
  // is 4021 * 3 = 12063 bytes.
  image.inRowBytes = (width + 21) * 3 * bps;
  image.outRowBytes = width * 3 * bps;
  image.padded.assign(size_t(image.inRowBytes) * (height + 21), 0);
  image.output.assign(size_t(image.outRowBytes) * height, 0);
  uint32_t noise = 12345;
  std::vector<int32_t> row(size_t(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < 3; ++p) {
        // The generator steps once per sample from a fixed seed, so the loop order is part of the
        // image: reordering the loops changes the pixels and every checksum.
        noise = noise * 1664525u + 1013904223u;
        // Tiles of 97 x 61 pixels alternate between a quarter and three quarters of the range, 63
        // and 191 at 8 bits, with a ramp of -32 to 31 on top.
        const int32_t base = ((x / 97 + y / 61) % 2 ? 3 : 1) * top / 4 + (x + 2 * y) % 64 - 32;
        // The top five bits of the noise give 0 to 31. At 8 bits that becomes a grain of -15 to
        // 15, and the planes are shifted by 0, 7 and 15.
        const int32_t v = base + int32_t(noise >> 27) * top / 256 - top / 16 + p * top / 32;
        row[size_t(x) * 3 + p] = std::min(top, std::max(0, v));
      }
    }
    // Columns replicated at both edges, as the host pads them.
    uint8_t* padded = image.padded.data() + size_t(y + 10) * image.inRowBytes;
    // Column 10 is the first image pixel. Columns 0 to 9 repeat it, and the 11 columns from width
    // + 10 on repeat pixel width - 1.
    for (int32_t c = 0; c < width + 21; ++c) {
      const int32_t x = std::min(width - 1, std::max(0, c - 10));
      for (int32_t p = 0; p < 3; ++p) {
        const int32_t v = row[size_t(x) * 3 + p];
        uint8_t* dst = padded + (c * 3 + p) * bps;
        if (bps == 2) {
          const uint16_t s = uint16_t(v);
          std::memcpy(dst, &s, 2);
        } else {
          *dst = uint8_t(v);
        }
      }
    }
  }
  // Rows replicated above and below.
  for (int32_t r = 0; r < 10; ++r) {
    // Row 10 is the first image row and already has its side margins, so copying it whole fills
    // the corners too.
    std::memcpy(image.padded.data() + size_t(r) * image.inRowBytes,
                image.padded.data() + size_t(10) * image.inRowBytes, size_t(image.inRowBytes));
  }
  for (int32_t r = height + 10; r < height + 21; ++r) {
    std::memcpy(image.padded.data() + size_t(r) * image.inRowBytes,
                image.padded.data() + size_t(height + 9) * image.inRowBytes,
                size_t(image.inRowBytes));
  }

  // The record is cleared and filled before the working buffer is sized, because WorkingBufferSize
  // and LayoutWorkingBuffer both take it as their input.
  std::memset(&image.record, 0, sizeof image.record);
  image.record.planes = 3;
  image.record.depth = depth;
  image.record.filterRect = Rect{0, 0, int16_t(height), int16_t(width)};
  image.record.inputRate = 65536;
  image.record.inRowBytes = image.inRowBytes;
  image.record.outRowBytes = image.outRowBytes;
  image.workingBuffer.assign(size_t(WorkingBufferSize(image.record)), 0);
  LayoutWorkingBuffer(image.engine, image.record, image.workingBuffer.data());
}

void RunMainPass(BenchImage& image, const FilterSettings& settings) {
  FilterRecord& record = image.record;
  // A preview pass may have left another rate in the record.
  record.inputRate = 65536;
  PrepareFilter(image.engine, settings, record, record.filterRect);
  // The last strip may be shorter: 3000 rows give 93 strips of 32 and one of 24.
  for (int32_t top = 0; top < image.height; top += 32) {
    record.outRect =
        Rect{int16_t(top), 0, int16_t(std::min(image.height, top + 32)), int16_t(image.width)};
    GrowInputRect(record);
    // Padded row top lies 10 rows above image row top, so inData points at the upper left corner
    // of the strip's margin, not at its first pixel.
    record.inData = image.padded.data() + size_t(top) * image.inRowBytes;
    record.outData = image.output.data() + size_t(top) * image.outRowBytes;
    FilterStrip(image.engine, record);
  }
}

void RunPreviewPass(BenchImage& image, const FilterSettings& settings, Fixed inputRate) {
  FilterRecord& record = image.record;
  record.outRect = record.filterRect;
  // The rate has to be in the record before PrepareFilter receives it.
  record.inputRate = inputRate;
  PrepareFilter(image.engine, settings, record, record.outRect);
  record.inData = image.padded.data();
  record.outData = image.output.data();
  FilterPreviewRect(image.engine, record);
}

void RunPlainPass(BenchImage& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.padded.data() + size_t(y + 10) * image.inRowBytes;
    uint8_t* out = image.output.data() + size_t(y) * image.outRowBytes;
    int32_t rgb[3];
    if (image.depth == 16) {
      // The offset of 30 skips 10 margin pixels of 3 samples. It is added after the cast, so it
      // counts samples, not bytes.
      const uint16_t* src = reinterpret_cast<const uint16_t*>(in) + 30;
      uint16_t* dst = reinterpret_cast<uint16_t*>(out);
      for (int32_t x = 0; x < image.width; ++x, src += 3, dst += 3) {
        ExportPixel16(ImportPixel16(src[0], src[1], src[2]), rgb);
        dst[0] = uint16_t(rgb[0]);
        dst[1] = uint16_t(rgb[1]);
        dst[2] = uint16_t(rgb[2]);
      }
    } else {
      const uint8_t* src = in + 30;
      for (int32_t x = 0; x < image.width; ++x, src += 3, out += 3) {
        ExportPixel8(ImportPixel8(src[0], src[1], src[2]), rgb);
        out[0] = uint8_t(rgb[0]);
        out[1] = uint8_t(rgb[1]);
        out[2] = uint8_t(rgb[2]);
      }
    }
  }
}

uint32_t OutputChecksum(const BenchImage& image) {
  uint32_t sum = 0;
  // A step of 61 bytes leaves remainder 1 both by 3 and by 6, so successive reads move through all
  // planes and, at 16 bits, through both bytes of a sample.
  for (size_t i = 0; i < image.output.size(); i += 61) sum = sum * 31u + image.output[i];
  return sum;
}
