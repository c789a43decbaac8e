/*
 * Compares the rectangles, planes, pointers and strides in the record with what was asked for and
 * reduces the outcome to 0 or errPlugInHostInsufficient. CheckStripDelivery runs
 * CheckInputDelivery first and then tests the output side by the same measures. The record is only
 * read, and no pixel is touched.
 */
#include "host/StripDelivery.h"

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool IsEmpty(const Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

int16_t Larger(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t Smaller(int16_t a, int16_t b) { return a < b ? a : b; }

// A row of width pixels of all planes fits the stride.
bool RowFits(int32_t rowBytes, const Rect& rect, int64_t pixelBytes) {
  // Widened to 64 bits before the product, so it cannot overflow. A width of 100 at 6 bytes a
  // pixel needs a stride of at least 600.
  return int64_t(rowBytes) >= (int64_t(rect.right) - rect.left) * pixelBytes;
}

}  // namespace

Rect InImagePart(const FilterRecord& record, const Rect& rect) {
  Rect part{Larger(rect.top, 0), Larger(rect.left, 0), Smaller(rect.bottom, record.imageSize.v),
            Smaller(rect.right, record.imageSize.h)};
  // A rectangle beside the image clips to crossed edges, such as left 120 and right 100. They
  // become one fixed empty value, which the input check refuses.
  if (IsEmpty(part)) part = Rect{0, 0, 0, 0};
  return part;
}

int32_t CheckInputDelivery(const FilterRecord& record, const Rect& askedIn) {
  const bool inAsAsked =
      SameRect(record.inRect, askedIn) || SameRect(record.inRect, InImagePart(record, askedIn));
  const bool sound = inAsAsked && !IsEmpty(record.inRect) && record.inLoPlane == 0 &&
                     record.inHiPlane == record.planes - 1 && record.inData != nullptr &&
                     RowFits(record.inRowBytes, record.inRect, PixelBytes(record));
  return sound ? 0 : errPlugInHostInsufficient;
}

int32_t CheckStripDelivery(const FilterRecord& record, const Rect& askedIn, const Rect& askedOut) {
  if (IsEmpty(askedOut)) return 0;
  if (CheckInputDelivery(record, askedIn) != 0) return errPlugInHostInsufficient;
  const int16_t lastPlane = int16_t(record.planes - 1);
  const bool sound = SameRect(record.outRect, askedOut) && record.outLoPlane == 0 &&
                     record.outHiPlane == lastPlane && record.outData != nullptr &&
                     RowFits(record.outRowBytes, askedOut, PixelBytes(record));
  return sound ? 0 : errPlugInHostInsufficient;
}
