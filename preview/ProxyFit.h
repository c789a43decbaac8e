// The size of the preview image (the proxy) and the integral rate at which the host is asked for
// its reduced copy of the filter area. Portable: plain integers and host rectangles.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// The proxy rectangle (0, 0, ph, pw) for a filter area of W x H pixels shown in a preview area
// of AW x AH pixels: the largest size of the filter area's proportions, rounded, that fits the
// area and is no larger than the filter area. Never 0 rows or columns: a filter area much longer
// than wide still gets a proxy one pixel high. Empty (all zeros) when the filter area or the
// preview area has no pixels: there is nothing to show, and nothing is divided by zero.
Rect FitProxyRect(int32_t W, int32_t H, int32_t AW, int32_t AH);

// The integral rate for the host's copy of a W x H filter area, for a non-empty proxy: one less
// than the larger of ceil(W / pw) and ceil(H / ph), at least 1, so that the copy is no smaller
// than the proxy and at most twice its size in the direction that decides. It is also at most
// W and H, so that the copy, (W div rate) x (H div rate), always has a row and a column.
int32_t ProxyRate(int32_t W, int32_t H, const Rect& proxyRect);
