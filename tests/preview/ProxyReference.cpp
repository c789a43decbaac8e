/*
 * Builds test inputs for a proxy resampler and recomputes its expected pixels in plain arithmetic,
 * so the two results can be compared sample for sample. An image goes out as a block of host rows
 * and an empty padded buffer takes the result, which is read back without its margins as an image
 * of the same form as the reference.
 */
#include "tests/preview/ProxyReference.h"

#include <algorithm>
#include <cstring>

HostCopy MakeHostCopy(const TestImage& image, int32_t slack) {
  const int32_t bps = image.depth == 16 ? 2 : 1;
  const int32_t rowBytes = image.width * image.planes * bps + slack;
  HostCopy copy;
  copy.bytes.assign(size_t(rowBytes) * image.height, 0xEE);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      for (int32_t p = 0; p < image.planes; ++p) {
        uint8_t* at =
            copy.bytes.data() + size_t(y) * rowBytes + (size_t(x) * image.planes + p) * bps;
        const uint16_t value = uint16_t(image.At(y, x, p));
        if (bps == 2) {
          std::memcpy(at, &value, 2);
        } else {
          *at = uint8_t(value);
        }
      }
    }
  }
  // The source points into the bytes of this same object. Moving the pair keeps that pointer good,
  // but a copy's source would still point into the original's block.
  copy.source = ProxySource{copy.bytes.data(), image.width,  image.height,
                            rowBytes,          image.planes, image.depth};
  return copy;
}

ProxyBuffer MakeProxyBuffer(int32_t pw, int32_t ph, int32_t planes) {
  ProxyBuffer buffer;
  buffer.proxyRect = Rect{0, 0, int16_t(ph), int16_t(pw)};
  // Ten pixels of margin before and eleven after add 21 to each dimension, so a 1 x 1 proxy has a
  // 22 x 22 buffer.
  buffer.paddedRect = Rect{-10, -10, int16_t(ph + 11), int16_t(pw + 11)};
  buffer.planes = planes;
  buffer.bytes.assign(size_t(pw + 21) * (ph + 21) * planes, 0x5A);
  return buffer;
}

TestImage ReferenceProxy(const TestImage& image, int32_t pw, int32_t ph) {
  std::vector<double> ratios;
  if (pw > 1) ratios.push_back(double(image.width - 1) / double(pw - 1));
  if (ph > 1) ratios.push_back(double(image.height - 1) / double(ph - 1));
  // One step serves both axes. For 660 x 488 to 330 x 244 it is 659 / 329, about 2.0030, rather
  // than 487 / 243, about 2.0041. A 1 x 1 proxy has no ratio and stays at 0.
  const double step = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());

  auto at = [&](int32_t x, int32_t y, int32_t p) {
    return image.At(std::min(y, image.height - 1), std::min(x, image.width - 1), p);
  };
  // Multiplying before dividing keeps the precision, and the division truncates toward zero, so
  // the result leans to a: 200 to 100 at k = 1 gives -3200 / 32768 = 0, hence 200.
  auto lerp = [](int32_t a, int32_t b, int32_t k) { return a + (b - a) * (32 * k) / 32768; };

  TestImage proxy{pw, ph, image.planes, 8, std::vector<int32_t>(size_t(pw) * ph * image.planes)};
  double y = 0.0;
  for (int32_t r = 0; r < ph; ++r, y += step) {
    double x = 0.0;
    for (int32_t c = 0; c < pw; ++c, x += step) {
      const int32_t ix = int32_t(x), iy = int32_t(y);
      const int32_t kx = int32_t((x - ix) * 1024), ky = int32_t((y - iy) * 1024);
      for (int32_t p = 0; p < image.planes; ++p) {
        const int32_t top = lerp(at(ix, iy, p), at(ix + 1, iy, p), kx);
        const int32_t bottom = lerp(at(ix, iy + 1, p), at(ix + 1, iy + 1, p), kx);
        int32_t v = lerp(top, bottom, ky);
        // Converting after both blends keeps the 16-bit precision until the end: 64 gives 32704 /
        // 32768 = 0, while 65 gives 32959 / 32768 = 1.
        if (image.depth == 16) v = (v * 255 + 16384) / 32768;
        proxy.At(r, c, p) = v;
      }
    }
  }
  return proxy;
}

TestImage ProxyPixels(const ProxyBuffer& buffer) {
  const int32_t pw = buffer.proxyRect.right, ph = buffer.proxyRect.bottom;
  TestImage image{pw, ph, buffer.planes, 8, std::vector<int32_t>(size_t(pw) * ph * buffer.planes)};
  for (int32_t r = 0; r < ph; ++r)
    for (int32_t c = 0; c < pw; ++c)
      for (int32_t p = 0; p < buffer.planes; ++p) image.At(r, c, p) = buffer.At(r, c)[p];
  return image;
}
