// The raised-cosine luma kernel: weights from the cosine, their total, the product tables, and
// the rounded weighted mean through which both smoothing passes apply it.
#include <cmath>

#include "engine/EngineInternal.h"

void BuildSmoothingKernel(SmoothingKernel& kernel, uint32_t radius) {
  const double pi = 3.14159265358979323846;
  kernel.radius = radius;
  kernel.weight[0] = 0;
  uint32_t sum = 0;
  // Rank j counts from the outside: the outermost pair gets the smallest weight.
  for (uint32_t j = 1; j <= radius; ++j) {
    const double angle = double(j) * pi / double(radius + 1);
    const int32_t w = int32_t(32768.0 * (1.0 - std::cos(angle)));
    kernel.weight[radius + 1 - j] = w;
    sum += uint32_t(w);
  }
  kernel.total = 65536u + 2u * sum;
  kernel.half = (kernel.total + 1u) >> 1;
  // With total between 2^b and 2^(b + 1) and shift 32 + b, the multiplier m stays below 2^32;
  // it exceeds 2^shift / total by less than 1, so n m / 2^shift exceeds n / total by less than
  // n / 2^shift, below the 1 / total that n / total lies at least under the next integer for
  // every n < 2^shift / total (above 2^31).
  uint32_t bits = 0;
  while ((kernel.total >> (bits + 1)) != 0) ++bits;
  kernel.shift = 32 + bits;
  kernel.multiplier = uint32_t(((uint64_t(1) << kernel.shift) + kernel.total - 1) / kernel.total);
  for (uint32_t d = 1; d <= radius; ++d) {
    int32_t* table = kernel.product[d - 1];
    table[0] = 0;
    for (int32_t v = 0; v < 1024; ++v) table[v + 1] = table[v] + kernel.weight[d];
  }
}

int32_t KernelMean(const SmoothingKernel& kernel, int32_t centre, const int32_t* minus,
                   const int32_t* plus) {
  uint32_t sum = uint32_t(centre) << 16;
  for (uint32_t d = 1; d <= kernel.radius; ++d) {
    sum += uint32_t(kernel.product[d - 1][minus[d - 1]]);
    sum += uint32_t(kernel.product[d - 1][plus[d - 1]]);
  }
  return int32_t((sum + kernel.half) / kernel.total);
}
