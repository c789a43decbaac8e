/*
 * Checks the tables that BuildSmoothingKernel fills for radii 1 to 10 and the two functions that
 * read them. The parameterized tests build the kernel of one radius and compare its weights,
 * totals and products with fixed numbers, then feed it to KernelMean and DivideByKernelTotal. The
 * last test covers rounding at the half step and the largest sum.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/EngineInternal.h"

namespace {

// The expected kernel of one radius; weights needs an entry for each distance up to radius, since
// the tests read weights[d - 1].
struct KernelCase {
  uint32_t radius;
  std::vector<int32_t> weights;  // distance 1 first
  uint32_t total;
  uint32_t half;
};

class KernelTableTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTableTest, WeightsTotalsAndProducts) {
  const KernelCase& c = GetParam();
  SmoothingKernel kernel;
  BuildSmoothingKernel(kernel, c.radius);
  ASSERT_EQ(kernel.radius, c.radius);
  for (uint32_t d = 1; d <= c.radius; ++d) EXPECT_EQ(kernel.weight[d], c.weights[d - 1]) << d;
  EXPECT_EQ(kernel.total, c.total);
  EXPECT_EQ(kernel.half, c.half);
  // weight is indexed by the distance itself, product by the distance minus one, with a column for
  // each value 0..1024 inclusive.
  for (uint32_t d = 1; d <= c.radius; ++d) {
    for (int32_t v = 0; v <= 1024; ++v) ASSERT_EQ(kernel.product[d - 1][v], v * c.weights[d - 1]);
  }
}

// A constant neighbourhood gives itself back.
TEST_P(KernelTableTest, ConstantInputIsKept) {
  SmoothingKernel kernel;
  BuildSmoothingKernel(kernel, GetParam().radius);
  for (int32_t v = 0; v <= 1024; ++v) {
    const std::vector<int32_t> same(10, v);
    ASSERT_EQ(KernelMean(kernel, v, same.data(), same.data()), v);
  }
}

// The fast division equals the unsigned one on both sides of every multiple of the total.
TEST_P(KernelTableTest, FastDivisionIsExact) {
  SmoothingKernel kernel;
  BuildSmoothingKernel(kernel, GetParam().radius);
  const int64_t total = kernel.total;
  for (int64_t q = 0; q <= 1025; ++q) {
    const int64_t half = kernel.half;
    for (int64_t offset : {int64_t(-2), int64_t(-1), int64_t(0), int64_t(1), half - 1, half}) {
      const int64_t n = q * total + offset;
      // A negative n would wrap in the unsigned division it is compared with. The largest n, 1025
      // * 720886 + 360443 = 739268593, still fits int32_t.
      if (n < 0 || n >= (int64_t(1) << 31)) continue;
      ASSERT_EQ(DivideByKernelTotal(kernel, int32_t(n)), int32_t(uint32_t(n) / kernel.total)) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Radii, KernelTableTest,
    ::testing::ValuesIn(std::vector<KernelCase>{
        {1, {32767}, 131070, 65535},
        {2, {49151, 16383}, 196604, 98302},
        {3, {55938, 32767, 9597}, 262140, 131070},
        {4, {59277, 42893, 22642, 6258}, 327676, 163838},
        {5, {61145, 49151, 32767, 16383, 4390}, 393208, 196604},
        {6, {62290, 53198, 40059, 25476, 12337, 3245}, 458746, 229373},
        {7, {63041, 55938, 45307, 32767, 20228, 9597, 2494}, 524280, 262140},
        {8, {63559, 57869, 49151, 38458, 27077, 16383, 7666, 1976}, 589814, 294907},
        {9, {63932, 59277, 52028, 42893, 32767, 22642, 13507, 6258, 1603}, 655350, 327675},
        {10, {64208, 60334, 54226, 46380, 37431, 28104, 19155, 11309, 5201, 1327}, 720886, 360443},
    }));

TEST(KernelMean, RadiusOneRoundsHalfUp) {
  SmoothingKernel kernel;
  BuildSmoothingKernel(kernel, 1);
  const int32_t high = 1024;
  // The neighbours weigh 2 * 32767 = 65534 of 131070, a little under half, so the mean is 511.99
  // and rounds to 512.
  EXPECT_EQ(KernelMean(kernel, 0, &high, &high), 512);
  const int32_t one = 1;
  const int32_t zero = 0;
  // Just below and just above half a step.
  EXPECT_EQ(KernelMean(kernel, 0, &one, &one), 0);
  // The centre has the remaining 65536 of 131070, a little over half, so a lone 1 there rounds up.
  EXPECT_EQ(KernelMean(kernel, 1, &zero, &zero), 1);
  // The largest sum of radius 10 stays exact.
  BuildSmoothingKernel(kernel, 10);
  const std::vector<int32_t> top(10, 1024);
  EXPECT_EQ(KernelMean(kernel, 1024, top.data(), top.data()), 1024);
}

}  // namespace
