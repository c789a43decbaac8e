#include "preview/ProxyFit.h"

#include <algorithm>

Rect FitProxyRect(int32_t W, int32_t H, int32_t AW, int32_t AH) {
  if (W <= 0 || H <= 0 || AW <= 0 || AH <= 0) return Rect{0, 0, 0, 0};
  const int32_t tw = std::min(AW, W);
  const int32_t th = std::min(AH, H);
  // The two reduction factors in thousandths, each to the nearest.
  const int32_t kx = (tw / 2 + W * 1000) / tw;
  const int32_t ky = (th / 2 + H * 1000) / th;
  int32_t pw, ph;
  if (kx > ky) {
    pw = tw;
    ph = (W / 2 + H * tw) / W;
  } else {
    ph = th;
    pw = (H / 2 + W * th) / H;
  }
  // The rounding gives 0 for an area far longer than it is wide (3000 x 2 in 330 x 244).
  pw = std::max(pw, 1);
  ph = std::max(ph, 1);
  return Rect{0, 0, int16_t(ph), int16_t(pw)};
}

int32_t ProxyRate(int32_t W, int32_t H, const Rect& proxyRect) {
  const int32_t pw = std::min(int32_t(proxyRect.right - proxyRect.left), W);
  const int32_t ph = std::min(int32_t(proxyRect.bottom - proxyRect.top), H);
  const int32_t q = std::max((pw - 1 + W) / pw, (ph - 1 + H) / ph);
  const int32_t rate = q > 1 ? q - 1 : 1;
  // A thin area whose rate the long side decides (3000 x 5 gives 9) would leave the host's copy
  // without a row; the short side then limits the rate.
  return std::min({rate, W, H});
}
