#include "tools/reference/SampleImage.h"

#include <algorithm>

namespace {

// xorshift64* seeded through splitmix64: small, fast and the same everywhere.
struct NoiseSource {
  uint64_t state;
};

NoiseSource SeedNoise(uint32_t seed) {
  uint64_t z = uint64_t(seed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return NoiseSource{z != 0 ? z : 1};
}

uint32_t NextNoise(NoiseSource& source) {
  source.state ^= source.state >> 12;
  source.state ^= source.state << 25;
  source.state ^= source.state >> 27;
  return uint32_t((source.state * 0x2545F4914F6CDD1Dull) >> 32);
}

// Uniform in -amplitude..amplitude - 1.
int32_t Uniform(NoiseSource& source, int32_t amplitude) {
  return int32_t(NextNoise(source) % uint32_t(2 * amplitude)) - amplitude;
}

// Roughly Gaussian: the sum of four uniforms (standard deviation about 1.15 x amplitude).
int32_t BellNoise(NoiseSource& source, int32_t amplitude) {
  return Uniform(source, amplitude) + Uniform(source, amplitude) + Uniform(source, amplitude) +
         Uniform(source, amplitude);
}

struct Colour {
  int32_t r, g, b;
};

// The clean picture at (x, y), 16-bit file values.
Colour CleanPixel(int64_t x, int64_t y, int64_t w, int64_t h) {
  Colour c = {int32_t(12000 + 38000 * x / w), int32_t(18000 + 30000 * y / h),
              int32_t(50000 - 30000 * (x + y) / (w + h))};
  const int64_t side = std::min(w, h);

  // A shaded orange disc: brighter in the middle, a sharp rim.
  const int64_t dx = 100 * x - 30 * w, dy = 100 * y - 42 * h, radius = 22 * side;
  const int64_t d2 = dx * dx + dy * dy, r2 = radius * radius;
  if (radius > 0 && d2 <= r2) {
    const int64_t shade = 1000 - 350 * d2 / r2;
    c = {int32_t(56000 * shade / 1000), int32_t(30000 * shade / 1000),
         int32_t(9000 * shade / 1000)};
  }
  // Deep shadows: a dark blue block.
  if (100 * x >= 56 * w && 100 * x < 92 * w && 100 * y >= 12 * h && 100 * y < 44 * h) {
    c = {5000, 7000, 21000};
  }
  // Highlights: a near-white bar.
  if (100 * x >= 8 * w && 100 * x < 52 * w && 100 * y >= 80 * h && 100 * y < 90 * h) {
    c = {61000, 60500, 58000};
  }
  // A green triangle with a diagonal edge.
  if (100 * y >= 55 * h && 100 * y < 78 * h && 100 * x >= 4 * w &&
      (100 * x - 4 * w) < (100 * y - 55 * h) * 2) {
    c = {17000, 43000, 14000};
  }
  // Fine texture: diagonal stripes of period 4 and a checker of period 6 on mid grey.
  if (100 * x >= 60 * w && 100 * x < 94 * w && 100 * y >= 56 * h && 100 * y < 94 * h) {
    const int32_t stripe = ((x + y) % 4 < 2) ? 5000 : -5000;
    const int32_t check = ((x / 3 + y / 3) % 2 == 0) ? 2500 : -2500;
    c = {30000 + stripe + check, 31000 + stripe + check, 29000 + stripe + check};
  }
  return c;
}

uint16_t ClampSample(int32_t v) { return uint16_t(std::min(std::max(v, 0), 65535)); }

}  // namespace

void MakeSampleImage(const SampleOptions& options, ImageFile* image) {
  const int32_t w = options.width, h = options.height, channels = options.channels;
  image->width = w;
  image->height = h;
  image->channels = channels;
  image->depth = options.depth;
  image->samples.assign(size_t(w) * size_t(h) * size_t(channels), 0);

  NoiseSource noise = SeedNoise(options.seed);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const Colour clean = CleanPixel(x, y, w, h);
      // Luminance noise shared by the three samples, then colour noise of each sample, and now
      // and then a strong speckle in one of them.
      const int32_t luma = BellNoise(noise, 2300);
      int32_t rgb[3] = {clean.r + luma, clean.g + luma, clean.b + luma};
      for (int32_t& v : rgb) v += BellNoise(noise, 1100);
      if (NextNoise(noise) % 40 == 0) rgb[NextNoise(noise) % 3] += Uniform(noise, 14000);

      uint16_t* out = image->samples.data() + (size_t(y) * size_t(w) + size_t(x)) * channels;
      for (int32_t k = 0; k < 3; ++k) out[k] = ClampSample(rgb[k]);
      // Alpha: opaque on the left, a quarter at the right, a clear notch at the top right.
      if (channels == 4) {
        const bool notch =
            100 * int64_t(x) >= 85 * int64_t(w) && 100 * int64_t(y) < 10 * int64_t(h);
        out[3] = notch ? 0 : uint16_t(65535 - int64_t(49151) * x / w);
      }
      if (options.depth == 8) {
        for (int32_t k = 0; k < channels; ++k) out[k] = uint16_t((out[k] * 255u + 32767u) / 65535u);
      }
    }
  }
}
