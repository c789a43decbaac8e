#include <gtest/gtest.h>

#include <cstdint>

#include "preview/ProxyFit.h"

namespace {

struct FitCase {
  int32_t W, H, AW, AH;
  int32_t pw, ph, rate;
  int32_t copyWidth, copyHeight;  // the host's copy: (W div rate) x (H div rate)
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.W << " x " << c.H << " in " << c.AW << " x " << c.AH;
}

class ProxyFit : public testing::TestWithParam<FitCase> {};

TEST_P(ProxyFit, SizeRateAndHostCopy) {
  const FitCase& c = GetParam();
  const Rect proxy = FitProxyRect(c.W, c.H, c.AW, c.AH);
  EXPECT_EQ(proxy.top, 0);
  EXPECT_EQ(proxy.left, 0);
  EXPECT_EQ(proxy.right, c.pw);
  EXPECT_EQ(proxy.bottom, c.ph);
  const int32_t rate = ProxyRate(c.W, c.H, proxy);
  EXPECT_EQ(rate, c.rate);
  EXPECT_EQ(c.W / rate, c.copyWidth);
  EXPECT_EQ(c.H / rate, c.copyHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFit,
    testing::ValuesIn(std::vector<FitCase>{
        {3000, 2000, 330, 244, 330, 220, 9, 333, 222},   // kx 9091 > ky 8197: the width limits
        {2000, 3000, 330, 244, 163, 244, 12, 166, 250},  // the height limits
        {300, 200, 330, 244, 300, 200, 1, 300, 200},     // smaller than the area: q = 1
        {660, 488, 330, 244, 330, 244, 1, 660, 488},     // kx = ky = 2000: the height limits
        {990, 732, 330, 244, 330, 244, 2, 495, 366},     // q = 3
        {660, 1, 330, 244, 330, 1, 1, 660, 1},           // one row: kx 2000, ky 1000
        {330, 244, 330, 244, 330, 244, 1, 330, 244},     // exactly the area
        {1, 1, 330, 244, 1, 1, 1, 1, 1},
        // Rounded to 0 rows or columns: kept at 1, and the short side caps the rate so that
        // the host's copy keeps a row or a column.
        {3000, 2, 330, 244, 330, 1, 2, 1500, 1},
        {3000, 5, 330, 244, 330, 1, 5, 600, 1},  // ph rounds to 1 by itself; rate 9 would give 0
        {2, 3000, 330, 244, 1, 244, 2, 1, 1500},
        {32767, 1, 330, 244, 330, 1, 1, 32767, 1},
    }));

TEST(ProxyFit, EmptyFilterAreaOrPreviewAreaGivesNoProxy) {
  const int32_t cases[][4] = {{0, 100, 330, 244}, {100, 0, 330, 244}, {0, 0, 330, 244},
                              {100, 100, 0, 244}, {100, 100, 330, 0}, {-5, 100, 330, 244}};
  for (const auto& c : cases) {
    const Rect proxy = FitProxyRect(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(proxy.top, 0);
    EXPECT_EQ(proxy.left, 0);
    EXPECT_EQ(proxy.bottom, 0);
    EXPECT_EQ(proxy.right, 0);
  }
}

// Over every small size: the proxy fits the area and the filter area and has a pixel each way;
// the host's copy has a row and a column, and in the direction that decides the rate it is no
// smaller than the proxy and at most twice its size, unless the short side capped the rate.
TEST(ProxyFit, EverySmallSizeFitsAndTheCopyIsBetweenOnceAndTwiceTheProxy) {
  for (int32_t AW : {1, 7, 33}) {
    for (int32_t AH : {1, 5, 24}) {
      for (int32_t W = 1; W <= 120; ++W) {
        for (int32_t H = 1; H <= 120; ++H) {
          const Rect proxy = FitProxyRect(W, H, AW, AH);
          const int32_t pw = proxy.right, ph = proxy.bottom;
          ASSERT_TRUE(pw >= 1 && pw <= AW && pw <= W && ph >= 1 && ph <= AH && ph <= H)
              << W << " x " << H << " in " << AW << " x " << AH;
          const int32_t rate = ProxyRate(W, H, proxy);
          ASSERT_GE(W / rate, 1);
          ASSERT_GE(H / rate, 1);
          const int32_t qx = (W + pw - 1) / pw, qy = (H + ph - 1) / ph;
          const int32_t q = qx > qy ? qx : qy;
          if (rate != (q > 1 ? q - 1 : 1)) {
            ASSERT_EQ(rate, W < H ? W : H);
            continue;
          }
          const int32_t copy = qx >= qy ? W / rate : H / rate;
          const int32_t size = qx >= qy ? pw : ph;
          ASSERT_GE(copy, size) << W << " x " << H << " in " << AW << " x " << AH;
          ASSERT_LE(copy, 2 * size) << W << " x " << H << " in " << AW << " x " << AH;
        }
      }
    }
  }
}

}  // namespace
