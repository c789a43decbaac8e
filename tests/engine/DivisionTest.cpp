// The kernel division as a multiply and shift, against the quotient it stands for, for every
// dividend that the two smoothing passes can produce: a pass sums centre x 65536 and the
// weighted pairs of samples 0..1024 (8-bit luma reaches 1020, 16-bit luma 1024) and adds half,
// so its dividends lie in half..1024 x total + half. Every one of them is tested, for each
// radius; the quotient and remainder are counted along instead of divided.
#include <gtest/gtest.h>

#include "engine/EngineInternal.h"

namespace {

class KernelDivisionTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KernelDivisionTest, EqualsTheQuotientForEveryDividend) {
  SmoothingKernel kernel;
  BuildSmoothingKernel(kernel, GetParam());
  const uint32_t total = kernel.total;
  const uint32_t last = 1024u * total + kernel.half;
  ASSERT_LT(uint64_t(last), uint64_t(1) << 31);
  uint64_t tested = 0;
  for (uint32_t q = 0; q <= 1024; ++q) {
    const uint32_t base = q * total;
    const uint32_t count = q < 1024 ? total : kernel.half + 1;
    uint32_t wrong = 0;
    for (uint32_t r = 0; r < count; ++r) {
      wrong += uint32_t(DivideByKernelTotal(kernel, int32_t(base + r)) != int32_t(q));
    }
    ASSERT_EQ(wrong, 0u) << "quotient " << q << " of total " << total;
    tested += count;
  }
  EXPECT_EQ(tested, uint64_t(last) + 1);
}

INSTANTIATE_TEST_SUITE_P(Radii, KernelDivisionTest, ::testing::Range(1u, 11u));

}  // namespace
