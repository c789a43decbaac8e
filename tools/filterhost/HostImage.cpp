/*
 * Serves a plug-in's rectangle requests from an in-memory image and merges its output back.
 * ServeRequest first writes the previous output into the destination, then fills the input buffer
 * from the source, then prepares a new output buffer and points the record at both. AdvanceBuffers
 * remembers the rectangle, planes and row size of the delivered output, which WriteBackOutData
 * needs at the next request or when called on its own. Input is read from the source, so earlier
 * output does not show up in it. ServeSettings bends this behaviour to imitate other hosts,
 * including ones that deliver less than was asked.
 */
#include "HostImage.h"

#include <algorithm>
#include <cstring>

namespace {

int64_t RectHeight(const Rect& r) { return int64_t(r.bottom) - r.top; }
int64_t RectWidth(const Rect& r) { return int64_t(r.right) - r.left; }

// Plane ranges include hi, so a three-plane image accepts 0 to 2.
bool PlanesValid(int16_t lo, int16_t hi, int32_t planes) {
  return lo >= 0 && lo <= hi && hi < planes;
}

// One sample of the constant padding value (0..255) at the image's depth.
void ConstantSample(int16_t value, int32_t bytesPerSample, uint8_t* sample) {
  if (bytesPerSample == 1) {
    sample[0] = uint8_t(value);
  } else {
    // Maps 0..255 onto 0..32768 with rounding: 255 gives 32768 and 128 gives 16448.
    const uint16_t word = uint16_t((uint32_t(value) * 32768u + 127u) / 255u);
    std::memcpy(sample, &word, 2);
  }
}

// The part of r inside the image, in the coordinates of the rate; empty when none is.
Rect InImagePart(const HostImage& image, const Rect& r, int64_t rate) {
  // Rounded up, because a partial last step still has a sample: 101 columns at rate 2 give 51, the
  // last one reading image column 100.
  const int64_t rows = (image.height + rate - 1) / rate, columns = (image.width + rate - 1) / rate;
  Rect part{int16_t(std::max<int64_t>(r.top, 0)), int16_t(std::max<int64_t>(r.left, 0)),
            int16_t(std::min<int64_t>(r.bottom, rows)),
            int16_t(std::min<int64_t>(r.right, columns))};
  return RectIsEmpty(part) ? Rect{0, 0, 0, 0} : part;
}

// What a host without padding does to a request: cuts its bottom and right back in place, and
// for a top or left before the image keeps the rectangle but packs the in-image part at its own
// width (skewed rows). pack is then that width in bytes, else 0.
void CutToImage(const HostImage& image, FilterRecord* record, int64_t rate, int32_t pixelBytes,
                int32_t* packBytes, Rect* served) {
  Rect& r = record->inRect;
  const Rect part = InImagePart(image, r, rate);
  *packBytes = 0;
  if (RectIsEmpty(part)) return;  // nothing inside: served as asked
  r.bottom = part.bottom;
  r.right = part.right;
  *served = part;
  // For columns -4 to 110 of a 100-column image at rate 1, the record keeps -4 to 100, but rows
  // are packed at 100 pixels while inRowBytes is computed for 104.
  if (r.top < 0 || r.left < 0) *packBytes = (part.right - part.left) * pixelBytes;
}

int16_t FillInData(const HostImage& image, FilterRecord* record, AdvanceBuffers* buffers,
                   const ServeSettings& settings) {
  // This edits the record before it is copied into asked, so everything below treats the shortened
  // rectangle as the request. The rate is held to at least 1 here because InImagePart divides by
  // it before the rate check further down. A rectangle of a single pixel is not shortened.
  if (settings.shortchange == Shortchange::kRect) {
    // The in-image part, one column (or row) short: neither what was asked nor that part.
    const int64_t rate =
        settings.ignoreInputRate ? 1 : std::max<int64_t>(record->inputRate >> 16, 1);
    Rect& r = record->inRect;
    const Rect part = InImagePart(image, r, rate);
    if (!RectIsEmpty(part)) r = part;
    if (r.right - r.left > 1) {
      r.right = int16_t(r.right - 1);
    } else if (r.bottom - r.top > 1) {
      r.bottom = int16_t(r.bottom - 1);
    }
  }
  const Rect asked = record->inRect;
  // An empty rectangle means no input is wanted; it succeeds before the planes, rate or padding
  // are looked at.
  if (RectIsEmpty(asked)) {
    buffers->in.clear();
    record->inData = nullptr;
    record->inRowBytes = 0;
    return noErr;
  }
  if (!PlanesValid(record->inLoPlane, record->inHiPlane, image.planes)) return paramErr;
  // Integral sampling: the fraction is ignored.
  const int64_t rate = settings.ignoreInputRate ? 1 : record->inputRate >> 16;
  // The rate is 16.16 fixed point: 0x00018000 counts as 1, while 0x00008000 becomes 0 and is
  // refused.
  if (rate < 1) return paramErr;
  const int16_t padding = record->inputPadding;
  // Values from 0 to 255 are a constant to pad with; the negative ones down to this limit select a
  // padding mode.
  if (padding < plugInWantsErrorOnBoundsException || padding > 255) return paramErr;

  const int32_t planeCount = record->inHiPlane - record->inLoPlane + 1;
  const int32_t bps = image.bytesPerSample;
  // The buffer is laid out for the rectangle as asked, or as cut back to the image.
  int32_t packBytes = 0;
  Rect r = asked;
  if (settings.inImageOnly) CutToImage(image, record, rate, planeCount * bps, &packBytes, &r);
  const Rect layout = record->inRect;
  const int32_t width = int32_t(RectWidth(r));
  const int32_t height = int32_t(RectHeight(r));
  const int32_t rowBytes = RequestRowBytes(int32_t(RectWidth(layout)), planeCount, bps, settings);
  // The product is taken in 64 bits so that a huge request is refused rather than wrapping to a
  // small allocation.
  if (int64_t(rowBytes) * RectHeight(layout) > kMaxRequestBytes) return memFullErr;
  const int32_t writeBytes = packBytes > 0 ? packBytes : rowBytes;

  // Image pixel (row, column) of request pixel (r, c) is (r * rate, c * rate).
  const int64_t firstRow = int64_t(r.top) * rate, lastRow = (int64_t(r.bottom) - 1) * rate;
  const int64_t firstCol = int64_t(r.left) * rate, lastCol = (int64_t(r.right) - 1) * rate;
  const bool outside =
      firstRow < 0 || firstCol < 0 || lastRow >= image.height || lastCol >= image.width;
  // Refused before the buffer is touched; the other modes fill the outside pixels in the loop
  // below.
  if (outside && padding == plugInWantsErrorOnBoundsException) return kErrorOnBounds;

  // Bytes the loop does not reach, such as the gap after each row, keep this marker value. The
  // allocation follows the layout rectangle, which is at least as large as the part served.
  buffers->in.assign(size_t(rowBytes) * size_t(RectHeight(layout)), kUninitialisedByte);
  uint8_t constant[2] = {0, 0};
  if (padding >= 0) ConstantSample(padding, bps, constant);
  const size_t imageRowBytes = size_t(image.width) * image.planes * bps;
  const size_t pixelBytes = size_t(image.planes) * bps;
  const size_t planeOffset = size_t(record->inLoPlane) * bps;
  for (int32_t y = 0; y < height; ++y) {
    int64_t row = (int64_t(r.top) + y) * rate;
    const bool rowInside = row >= 0 && row < image.height;
    // Clamping both coordinates makes an outside pixel repeat the nearest edge sample. With other
    // padding modes an outside pixel is filled before the clamped position is used.
    row = std::clamp<int64_t>(row, 0, image.height - 1);
    uint8_t* dst = buffers->in.data() + size_t(y) * writeBytes;
    for (int32_t x = 0; x < width; ++x, dst += size_t(planeCount) * bps) {
      int64_t col = (int64_t(r.left) + x) * rate;
      const bool inside = rowInside && col >= 0 && col < image.width;
      if (!inside && padding != plugInWantsEdgeReplication) {
        for (int32_t p = 0; p < planeCount; ++p)
          if (padding >= 0)
            std::memcpy(dst + size_t(p) * bps, constant, size_t(bps));
          else
            std::memset(dst + size_t(p) * bps, 0, size_t(bps));  // no padding: zeros
        continue;
      }
      col = std::clamp<int64_t>(col, 0, image.width - 1);
      std::memcpy(dst,
                  image.source.data() + size_t(row) * imageRowBytes + size_t(col) * pixelBytes +
                      planeOffset,
                  size_t(planeCount) * bps);
    }
  }
  record->inData = settings.shortchange == Shortchange::kNullIn ? nullptr : buffers->in.data();
  record->inRowBytes = rowBytes;
  // One byte less than a packed row: 10 pixels of 3 one-byte planes report 29 instead of 30. The
  // buffer itself keeps its real row size.
  if (settings.shortchange == Shortchange::kRows) record->inRowBytes = width * planeCount * bps - 1;
  return noErr;
}

int16_t FillOutData(const HostImage& image, FilterRecord* record, AdvanceBuffers* buffers,
                    const ServeSettings& settings) {
  const Rect r = record->outRect;
  // Nothing becomes pending here, so the next write-back has nothing to do.
  if (RectIsEmpty(r)) {
    buffers->out.clear();
    record->outData = nullptr;
    record->outRowBytes = 0;
    return noErr;
  }
  if (!PlanesValid(record->outLoPlane, record->outHiPlane, image.planes)) return paramErr;
  const int32_t planeCount = record->outHiPlane - record->outLoPlane + 1;
  const int32_t bps = image.bytesPerSample;
  const int32_t width = int32_t(RectWidth(r));
  const int32_t height = int32_t(RectHeight(r));
  const int32_t rowBytes = RequestRowBytes(width, planeCount, bps, settings);
  if (int64_t(rowBytes) * height > kMaxRequestBytes) return memFullErr;

  buffers->out.assign(size_t(rowBytes) * size_t(height), kUninitialisedByte);
  // inPlaceOutput takes precedence when both are set, and shows the plug-in what it has written so
  // far. Pixels outside the image keep the marker value.
  if (settings.copySourceToDestination || settings.inPlaceOutput) {
    const std::vector<uint8_t>& from = settings.inPlaceOutput ? image.destination : image.source;
    const size_t imageRowBytes = size_t(image.width) * image.planes * bps;
    const size_t pixelBytes = size_t(image.planes) * bps;
    for (int32_t y = 0; y < height; ++y) {
      const int64_t row = int64_t(r.top) + y;
      if (row < 0 || row >= image.height) continue;
      uint8_t* dst = buffers->out.data() + size_t(y) * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        const int64_t col = int64_t(r.left) + x;
        if (col < 0 || col >= image.width) continue;
        std::memcpy(dst + size_t(x) * planeCount * bps,
                    from.data() + size_t(row) * imageRowBytes + size_t(col) * pixelBytes +
                        size_t(record->outLoPlane) * bps,
                    size_t(planeCount) * bps);
      }
    }
  }
  // The request is copied because the plug-in changes the record for its next request before this
  // output is written back.
  buffers->outPending = true;
  buffers->outRect = r;
  buffers->outLoPlane = record->outLoPlane;
  buffers->outHiPlane = record->outHiPlane;
  buffers->outRowBytes = rowBytes;
  record->outData = settings.shortchange == Shortchange::kNullOut ? nullptr : buffers->out.data();
  record->outRowBytes = rowBytes;
  return noErr;
}

}  // namespace

void InitHostImage(HostImage* image, int32_t width, int32_t height, int32_t planes, int32_t depth,
                   const uint8_t* hostSamples) {
  image->width = width;
  image->height = height;
  image->planes = planes;
  image->bytesPerSample = depth == 16 ? 2 : 1;
  const size_t size = size_t(width) * height * planes * image->bytesPerSample;
  image->source.assign(hostSamples, hostSamples + size);
  // The destination starts as the source, so pixels the plug-in never delivers keep their original
  // values.
  image->destination = image->source;
}

bool RectIsEmpty(const Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

int32_t RequestRowBytes(int32_t width, int32_t planeCount, int32_t bytesPerSample) {
  // Rounds up to 16 and adds 16 more: 10 pixels of 3 one-byte planes need 30 bytes and get 48. A
  // plug-in that ignores the row bytes therefore lands on wrong pixels.
  return ((width * planeCount * bytesPerSample + 15) & ~15) + 16;
}

int32_t RequestRowBytes(int32_t width, int32_t planeCount, int32_t bytesPerSample,
                        const ServeSettings& settings) {
  return settings.packedRows ? width * planeCount * bytesPerSample
                             : RequestRowBytes(width, planeCount, bytesPerSample);
}

void WriteBackOutData(HostImage* image, AdvanceBuffers* buffers, const ServeSettings& settings) {
  if (!buffers->outPending) return;
  // Cleared before the clipping, so a delivery is consumed once even if none of it falls inside.
  buffers->outPending = false;
  const Rect& r = buffers->outRect;
  const Rect f = settings.inPlaceOutput ? Rect{0, 0, int16_t(image->height), int16_t(image->width)}
                                        : settings.filterRect;
  // Only the overlap of the delivered rectangle, the filter rectangle and the image is written;
  // the rest of the output is dropped.
  const int64_t top = std::max<int64_t>({r.top, f.top, 0});
  const int64_t left = std::max<int64_t>({r.left, f.left, 0});
  const int64_t bottom = std::min<int64_t>({r.bottom, f.bottom, image->height});
  const int64_t right = std::min<int64_t>({r.right, f.right, image->width});
  if (bottom <= top || right <= left) return;
  const int32_t bps = image->bytesPerSample;
  const int32_t planeCount = buffers->outHiPlane - buffers->outLoPlane + 1;
  const size_t imageRowBytes = size_t(image->width) * image->planes * bps;
  const size_t pixelBytes = size_t(image->planes) * bps;
  for (int64_t row = top; row < bottom; ++row) {
    // Offsets into the buffer count from the delivered rectangle, not the clipped one: with r.top
    // -2 and top 0, the first row read is buffer row 2.
    const uint8_t* src = buffers->out.data() + size_t(row - r.top) * buffers->outRowBytes;
    for (int64_t col = left; col < right; ++col)
      std::memcpy(image->destination.data() + size_t(row) * imageRowBytes +
                      size_t(col) * pixelBytes + size_t(buffers->outLoPlane) * bps,
                  src + size_t(col - r.left) * planeCount * bps, size_t(planeCount) * bps);
  }
}

int16_t ServeRequest(HostImage* image, FilterRecord* record, AdvanceBuffers* buffers,
                     const ServeSettings& settings) {
  // This has to come first, since FillOutData overwrites the buffer and, for in-place output,
  // reads the destination this updates.
  WriteBackOutData(image, buffers, settings);
  int16_t result = FillInData(*image, record, buffers, settings);
  if (result == noErr) result = FillOutData(*image, record, buffers, settings);
  const int32_t bps = image->bytesPerSample;
  // The strides are set even when the request failed; they depend only on the record's plane range
  // and the sample size.
  record->inColumnBytes = (record->inHiPlane - record->inLoPlane + 1) * bps;
  record->inPlaneBytes = bps;
  record->outColumnBytes = (record->outHiPlane - record->outLoPlane + 1) * bps;
  record->outPlaneBytes = bps;
  // If the output part fails after the input part succeeded, the input pointer is withdrawn too,
  // so the plug-in sees no half-served request.
  if (result != noErr) {
    buffers->outPending = false;
    record->inData = nullptr;
    record->outData = nullptr;
  }
  return result;
}
