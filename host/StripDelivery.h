// What the plug-in asks the host for in each strip, and the check of what the host delivered
// before the engine reads a byte of it.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// The part of rect that lies inside the image (imageSize); empty when none does.
Rect InImagePart(const FilterRecord& record, const Rect& rect);

// After advanceState: 0 when the host delivered what was asked, errPlugInHostInsufficient when
// not. A delivery is sound when outRect is askedOut and inRect is askedIn or exactly its part
// inside the image (a host that does not pad), the planes are 0..planes - 1 on both sides, both
// data pointers are set and both row strides hold a row of pixels. An empty askedOut reads
// nothing and so needs nothing.
int32_t CheckStripDelivery(const FilterRecord& record, const Rect& askedIn, const Rect& askedOut);

// The input side of the same check, for a request that asks for no output (the preview's):
// inRect is askedIn or its part inside the image, not empty, of planes 0..planes - 1, with
// inData set and a stride that holds a row.
int32_t CheckInputDelivery(const FilterRecord& record, const Rect& askedIn);
