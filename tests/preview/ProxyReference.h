// Test support for the resampler: host copies as the plug-in receives them, the proxy buffer,
// and an independent slow computation of the proxy from the definitions.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/ProxyResampler.h"
#include "tests/engine/EngineHarness.h"

// An image's samples as a host delivers them: interleaved, bytes or native 16-bit words, rows
// `rowBytes` apart (the packed row plus `slack` bytes), in a block of exactly that size.
struct HostCopy {
  std::vector<uint8_t> bytes;
  ProxySource source;
};
HostCopy MakeHostCopy(const TestImage& image, int32_t slack);

// The proxy buffer for a pw x ph proxy: the padded rectangle and its bytes, exactly that many.
struct ProxyBuffer {
  Rect proxyRect;
  Rect paddedRect;
  int32_t planes;
  std::vector<uint8_t> bytes;
  int32_t Stride() const { return (paddedRect.right - paddedRect.left) * planes; }
  // Pixel (row, column) of the proxy; negative and past-the-end indexes reach the margins.
  const uint8_t* At(int32_t row, int32_t column) const {
    return bytes.data() + size_t(row + 10) * Stride() + size_t(column + 10) * planes;
  }
};
ProxyBuffer MakeProxyBuffer(int32_t pw, int32_t ph, int32_t planes);

// The proxy pixels computed from the definitions: positions by repeated addition of the step,
// every sample a full bilinear blend of its four neighbours (clamped to the image) with weights
// 32 x the fraction index, 16-bit results rounded to 8 bits; an 8-bit image of pw x ph.
TestImage ReferenceProxy(const TestImage& image, int32_t pw, int32_t ph);

// The image of the proxy pixels of a buffer.
TestImage ProxyPixels(const ProxyBuffer& buffer);
