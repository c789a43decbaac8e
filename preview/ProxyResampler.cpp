/*
 * Turns the host's reduced copy, of bytes or 16-bit words, into the proxy's bytes. ResampleProxy
 * picks one step and the first destination pixel, SampleRows walks the proxy with them, and
 * SamplePixel blends up to four source pixels for each position. FillProxyMargins comes last,
 * since it copies edge pixels that must already be sampled. BuildWeightTable has to run before any
 * sampling: the blending reads its weights from the shared table.
 */
#include "preview/ProxyResampler.h"

#include <cstring>

// All zero until BuildWeightTable runs; with zero weights every sample would collapse onto its
// top-left neighbour.
int32_t WeightTable[kWeightSteps + 1];

namespace {

bool weightTableBuilt = false;

int32_t Width(const Rect& rect) { return rect.right - rect.left; }
int32_t Height(const Rect& rect) { return rect.bottom - rect.top; }

// a + (b - a) * w / 32768, the division truncating toward zero: a negative difference moves
// toward a, never past it.
int32_t Lerp(int32_t a, int32_t b, int32_t w) { return a + (b - a) * w / kWeightOne; }

// The overload follows Sample: bytes pass unchanged, 16-bit values take the scaling one below,
// where 16384 gives (16384 * 255 + 16384) / 32768 = 128.
uint8_t ToByte(uint8_t v) { return v; }
// 0..32768 onto 0..255 to the nearest step, halves upward.
uint8_t ToByte(uint16_t v) { return uint8_t((int32_t(v) * 255 + kWeightOne / 2) / kWeightOne); }

template <typename Sample>
int32_t Load(const uint8_t* pixel, int32_t plane) {
  Sample value;
  // Copied rather than read through a cast pointer, so the address needs no 16-bit alignment.
  std::memcpy(&value, pixel + plane * int32_t(sizeof(Sample)), sizeof(Sample));
  return value;
}

template <typename Sample>
inline void SamplePixel(const ProxySource& source, double x, double y, uint8_t* dst) {
  // Truncation equals rounding down only because positions are never negative.
  const int32_t ix = int32_t(x);
  const int32_t iy = int32_t(y);
  // For x = 2.3, ix is 2 and kx is int(307.2) = 307, whose weight is 9824. A fraction below 1/1024
  // counts as zero, so a tiny excess from the accumulated additions does not cause a read past the
  // last column or row.
  const int32_t kx = int32_t(kWeightSteps * (x - ix));
  const int32_t ky = int32_t(kWeightSteps * (y - iy));
  const int32_t wx = WeightTable[kx];
  const int32_t wy = WeightTable[ky];
  const int32_t planes = source.planes;
  const int32_t pixelBytes = planes * int32_t(sizeof(Sample));
  // Widened before multiplying, so a large copy does not overflow 32 bits.
  const uint8_t* p00 = source.data + ptrdiff_t(iy) * source.rowBytes + ptrdiff_t(ix) * pixelBytes;
  // Only the neighbours that a non-zero fraction reaches are read.
  if (kx != 0 && ky != 0) {
    const uint8_t* p10 = p00 + source.rowBytes;
    for (int32_t plane = 0; plane < planes; ++plane) {
      // Blends along both rows first, then between them. Samples 10, 20 over 30, 40 with wx =
      // 16384 and wy = 8192 give 15 and 35, then 15 + 20 / 4 = 20.
      const int32_t top = Lerp(Load<Sample>(p00, plane), Load<Sample>(p00 + pixelBytes, plane), wx);
      const int32_t bottom =
          Lerp(Load<Sample>(p10, plane), Load<Sample>(p10 + pixelBytes, plane), wx);
      dst[plane] = ToByte(Sample(Lerp(top, bottom, wy)));
    }
  } else if (ky != 0) {
    for (int32_t plane = 0; plane < planes; ++plane)
      dst[plane] = ToByte(
          Sample(Lerp(Load<Sample>(p00, plane), Load<Sample>(p00 + source.rowBytes, plane), wy)));
  } else if (kx != 0) {
    for (int32_t plane = 0; plane < planes; ++plane)
      dst[plane] =
          ToByte(Sample(Lerp(Load<Sample>(p00, plane), Load<Sample>(p00 + pixelBytes, plane), wx)));
  } else {
    for (int32_t plane = 0; plane < planes; ++plane)
      dst[plane] = ToByte(Sample(Load<Sample>(p00, plane)));
  }
}

// Proxy pixels row by row, left to right; the positions accumulate by addition, one step per
// pixel and one per row.
template <typename Sample>
void SampleRows(const ProxySource& source, double step, int32_t pw, int32_t ph, uint8_t* rowStart,
                ptrdiff_t stride) {
  const int32_t planes = source.planes;
  double y = 0.0;
  for (int32_t r = 0; r < ph; ++r) {
    double x = 0.0;
    uint8_t* dst = rowStart;
    for (int32_t c = 0; c < pw; ++c) {
      SamplePixel<Sample>(source, x, y, dst);
      x += step;
      dst += planes;
    }
    y += step;
    // The stride is a whole padded row, so the margin bytes between proxy rows are skipped here.
    rowStart += stride;
  }
}

}  // namespace

void BuildWeightTable() {
  if (weightTableBuilt) return;
  // 32768 / 1024 is exactly 32, so no entry is rounded; entry 512 is 16384, one half.
  for (int32_t k = 0; k <= kWeightSteps; ++k) WeightTable[k] = k * (kWeightOne / kWeightSteps);
  weightTableBuilt = true;
}

ProxySource ProxySourceOf(const FilterRecord& record) {
  // No pixels are copied: the source points into the record's own input buffer and is usable only
  // as long as that buffer is.
  return ProxySource{static_cast<const uint8_t*>(record.inData),
                     Width(record.inRect),
                     Height(record.inRect),
                     record.inRowBytes,
                     record.planes,
                     SampleDepth(record)};
}

void SampleProxyPixel8(const ProxySource& source, double x, double y, uint8_t* dst) {
  SamplePixel<uint8_t>(source, x, y, dst);
}

void SampleProxyPixel16(const ProxySource& source, double x, double y, uint8_t* dst) {
  SamplePixel<uint16_t>(source, x, y, dst);
}

void ResampleProxy(const ProxySource& source, const Rect& proxyRect, const Rect& paddedRect,
                   uint8_t* proxyData) {
  const int32_t pw = Width(proxyRect);
  const int32_t ph = Height(proxyRect);
  if (pw <= 0 || ph <= 0) return;
  // One step for both directions, the smaller ratio where both are defined; a 1 x 1 proxy
  // samples (0, 0) alone.
  const double sx = pw > 1 ? double(source.width - 1) / double(pw - 1) : 0.0;
  const double sy = ph > 1 ? double(source.height - 1) / double(ph - 1) : 0.0;
  double step = 0.0;
  // A 200 x 100 source and a 150 x 80 proxy give 199 / 149 = 1.336 and 99 / 79 = 1.253. With 1.253
  // the last column samples near 186.7; with 1.336 the last row would sample near 105.5, beyond
  // row 99.
  if (pw > 1 && ph > 1) {
    step = sx < sy ? sx : sy;
  } else if (pw > 1) {
    step = sx;
  } else if (ph > 1) {
    step = sy;
  }
  const int32_t planes = source.planes;
  const ptrdiff_t stride = ptrdiff_t(Width(paddedRect)) * planes;
  // Proxy pixel (0, 0) lies behind the top margin's rows and the left margin's pixels.
  uint8_t* rowStart = proxyData + (proxyRect.top - paddedRect.top) * stride +
                      ptrdiff_t(proxyRect.left - paddedRect.left) * planes;
  if (source.depth == 16) {
    SampleRows<uint16_t>(source, step, pw, ph, rowStart, stride);
  } else {
    SampleRows<uint8_t>(source, step, pw, ph, rowStart, stride);
  }
  FillProxyMargins(planes, proxyRect, paddedRect, proxyData);
}

void FillProxyMargins(int32_t planes, const Rect& proxyRect, const Rect& paddedRect,
                      uint8_t* proxyData) {
  const int32_t pw = Width(proxyRect);
  const int32_t ph = Height(proxyRect);
  // An empty proxy has no edge pixel to copy from.
  if (pw <= 0 || ph <= 0) return;
  const int32_t before = proxyRect.left - paddedRect.left;
  const int32_t after = paddedRect.right - proxyRect.right;
  const int32_t above = proxyRect.top - paddedRect.top;
  const int32_t below = paddedRect.bottom - proxyRect.bottom;
  const ptrdiff_t stride = ptrdiff_t(Width(paddedRect)) * planes;

  // Left and right of every proxy row: copies of its first and last pixel.
  uint8_t* row = proxyData + above * stride;
  // The sides go first, so that the full-row copies below also carry the corners, which thus take
  // the proxy's corner pixels.
  for (int32_t r = 0; r < ph; ++r, row += stride) {
    uint8_t* first = row + ptrdiff_t(before) * planes;
    uint8_t* last = first + ptrdiff_t(pw - 1) * planes;
    for (int32_t c = 0; c < before; ++c)
      std::memcpy(row + ptrdiff_t(c) * planes, first, size_t(planes));
    for (int32_t c = 0; c < after; ++c)
      std::memcpy(last + ptrdiff_t(c + 1) * planes, last, size_t(planes));
  }
  // Above and below: copies of the whole first and last padded row.
  const uint8_t* firstRow = proxyData + above * stride;
  uint8_t* lastRow = proxyData + (above + ph - 1) * stride;
  for (int32_t r = 0; r < above; ++r) std::memcpy(proxyData + r * stride, firstRow, size_t(stride));
  // Starts at 1 because row 0 is lastRow itself, and memcpy must not overlap its source.
  for (int32_t r = 1; r <= below; ++r) std::memcpy(lastRow + r * stride, lastRow, size_t(stride));
}
