// Fills the proxy buffer from the host's reduced copy of the filter area: every proxy pixel a
// bilinear sample of the copy with one step for both directions, fractions quantised to 1/1024,
// weights in 15-bit fixed point, 16-bit samples brought to 8 bits; then the margins around the
// proxy take the nearest edge pixels, so that the engine finds a complete padded input.
// Portable: plain memory and host rectangles.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// Entry k is the fraction k / 1024 in units of 1 / 32768, that is 32 * k.
constexpr int32_t kWeightSteps = 1024;
constexpr int32_t kWeightOne = 32768;
extern int32_t WeightTable[kWeightSteps + 1];

// Fills WeightTable the first time it is called; later calls find it filled.
void BuildWeightTable();

// The host's copy as advanceState delivered it.
struct ProxySource {
  const uint8_t* data;  // the pixel at the top-left corner of inRect
  int32_t width;        // of inRect
  int32_t height;
  int32_t rowBytes;
  int32_t planes;  // interleaved samples per pixel
  int32_t depth;   // 16: native 16-bit words 0..32768; any other value: bytes
};

// The source that the record describes: inData, inRect, inRowBytes, planes and its sample depth
// (SampleDepth).
ProxySource ProxySourceOf(const FilterRecord& record);

// Writes the `planes` bytes of the sample at (x, y), in source pixels from its top-left pixel
// (both non-negative, inside the source). Neighbours to the right and below are read only when
// a non-zero fraction reaches them. The 16-bit variant interpolates the 16-bit values and
// rounds the result to 8 bits.
void SampleProxyPixel8(const ProxySource& source, double x, double y, uint8_t* dst);
void SampleProxyPixel16(const ProxySource& source, double x, double y, uint8_t* dst);

// Samples every pixel of proxyRect (pw x ph) into the proxy buffer at proxyData, which holds
// paddedRect with `source.planes` bytes per pixel and no gap between rows, then fills the
// margins. The step between samples is the smaller of (inW - 1) / (pw - 1) and
// (inH - 1) / (ph - 1), so that proxy pixel (0, 0) samples source pixel (0, 0) and the last row
// and column stay inside the source. Needs a source of at least one pixel.
void ResampleProxy(const ProxySource& source, const Rect& proxyRect, const Rect& paddedRect,
                   uint8_t* proxyData);

// Gives every margin pixel of the buffer (paddedRect outside proxyRect) the value of the
// nearest proxy pixel.
void FillProxyMargins(int32_t planes, const Rect& proxyRect, const Rect& paddedRect,
                      uint8_t* proxyData);
