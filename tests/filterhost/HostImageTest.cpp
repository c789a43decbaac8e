// Serving advanceState requests: inData for rectangles inside and outside the image under every
// padding mode, integral sampling, plane ranges, outData initialisation and the write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/filterhost/HostImage.h"

namespace {

// Many case rectangles below are written against this size: row 4 and column 5 are the first ones
// outside the image. Changing either constant moves cases across the border.
constexpr int32_t kWidth = 5, kHeight = 4;

// The source sample at (row, column, plane): distinct for every sample.
uint32_t SourceValue(int32_t row, int32_t col, int32_t plane, int32_t depth) {
  // Planes add at most 3 and columns at most 20, so the steps of 5 and 40 keep samples apart. The
  // range is 1 to 144, so no sample equals the 0 of missing padding or the 0xA5 fill. At 16 bits
  // the largest is 144 * 200 = 28800, still below 0xA5A5.
  const uint32_t v = uint32_t(row * 40 + col * 5 + plane + 1);
  return depth == 16 ? v * 200 : v;
}

// Builds interleaved samples, row by row without gaps. The local vector dies on return, so the
// returned image must hold its own copy of the samples.
HostImage MakeImage(int32_t planes, int32_t depth) {
  const int32_t bps = depth / 8;
  std::vector<uint8_t> samples(size_t(kWidth) * kHeight * planes * bps);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t p = 0; p < planes; ++p) {
        // Byte offset of one sample: with 3 planes at 16 bits, row 1, column 2, plane 1 gives ((5
        // + 2) * 3 + 1) * 2 = 44.
        const size_t at = (size_t(y * kWidth + x) * planes + p) * bps;
        const uint32_t v = SourceValue(y, x, p, depth);
        if (bps == 1)
          samples[at] = uint8_t(v);
        else
          std::memcpy(&samples[at], &v, 2);  // little-endian
      }
  HostImage image;
  InitHostImage(&image, kWidth, kHeight, planes, depth, samples.data());
  return image;
}

// Reads through memcpy because a byte pointer need not be aligned for a 16-bit load.
uint32_t Sample(const uint8_t* p, int32_t bps) {
  if (bps == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Zero initialisation leaves inRect and outRect empty, both plane ranges at 0 to 0 and the padding
// at constant 0. A test therefore sets just the fields it is about, and a request without an
// outRect asks for no output.
FilterRecord MakeRecord(int32_t planes, int32_t depth) {
  FilterRecord r = {};
  r.planes = int16_t(planes);
  r.depth = depth;
  r.inputRate = kFixedOne;
  r.filterRect = {0, 0, kHeight, kWidth};
  return r;
}

// One served request. The rate is a whole number here and is turned into fixed point by the test;
// lo and hi are both included in the plane range.
struct InCase {
  const char* name;
  Rect inRect;
  int32_t rate;
  int16_t padding;
  int16_t lo, hi;
  int32_t planes;
  int32_t depth;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const InCase& c, std::ostream* os) { *os << c.name; }

// What a host must deliver for request pixel (r, c), plane p.
uint32_t Expected(const InCase& c, int32_t r, int32_t col, int32_t p) {
  // The rate is applied before the bounds check, so padding depends on the image position and not
  // on the request position. At rate 2, request row 2 is image row 4, which is already outside.
  int32_t row = r * c.rate, column = col * c.rate;
  const bool inside = row >= 0 && row < kHeight && column >= 0 && column < kWidth;
  if (!inside && c.padding == plugInDoesNotWantPadding) return 0;
  // 16-bit samples run from 0 to 32768, so the 8-bit constant is rescaled, with 127 added to round
  // to nearest: 255 becomes 32768 and 128 becomes 16448.
  if (!inside && c.padding >= 0)
    return c.depth == 8 ? uint32_t(c.padding) : (uint32_t(c.padding) * 32768u + 127u) / 255u;
  // Inside positions pass unchanged; outside ones take the nearest edge sample. Row -3 reads row 0
  // and row 20 reads row 3, each axis on its own, so corners repeat the corner pixel.
  row = std::clamp(row, 0, kHeight - 1);
  column = std::clamp(column, 0, kWidth - 1);
  return SourceValue(row, column, p, c.depth);
}

// The instantiated suite is called Requests/InDataRequest, which is why plain TESTs further down
// can use the same suite name without this fixture.
class InDataRequest : public testing::TestWithParam<InCase> {};

TEST_P(InDataRequest, DeliversTheSamplesAsked) {
  const InCase& c = GetParam();
  HostImage image = MakeImage(c.planes, c.depth);
  FilterRecord r = MakeRecord(c.planes, c.depth);
  r.inRect = c.inRect;
  r.inputRate = c.rate * kFixedOne;
  r.inputPadding = c.padding;
  r.inLoPlane = c.lo;
  r.inHiPlane = c.hi;
  AdvanceBuffers buffers;
  ASSERT_EQ(ServeRequest(&image, &r, &buffers, ServeSettings{true, r.filterRect}), noErr);
  ASSERT_NE(r.inData, nullptr);
  const int32_t bps = c.depth / 8, count = c.hi - c.lo + 1;
  const int32_t width = c.inRect.right - c.inRect.left, height = c.inRect.bottom - c.inRect.top;
  // Rows may be longer than their samples, so the loop below steps by inRowBytes. Pixels within a
  // row must be packed, hence the exact check on inColumnBytes.
  EXPECT_GE(r.inRowBytes, width * count * bps);
  EXPECT_EQ(r.inColumnBytes, count * bps);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t p = 0; p < count; ++p) {
        // Plane p of the buffer is image plane lo + p: the buffer holds just the requested planes,
        // so a request for plane 3 alone has one sample per pixel.
        const uint8_t* at = static_cast<const uint8_t*>(r.inData) + size_t(y) * r.inRowBytes +
                            size_t(x * count + p) * bps;
        ASSERT_EQ(Sample(at, bps), Expected(c, c.inRect.top + y, c.inRect.left + x, c.lo + p))
            << "row " << y << " column " << x << " plane " << p;
      }
}

// Rectangles are top, left, bottom, right, with bottom and right excluded, and are in request
// units before the rate is applied. Rate3Beyond asks for 3 rows and columns, which land on 0, 3
// and 6, so its last row and column must be zeros.
INSTANTIATE_TEST_SUITE_P(Requests, InDataRequest,
                         testing::ValuesIn(std::vector<InCase>{
                             {"Inside", {1, 1, 3, 4}, 1, -1, 0, 2, 3, 8},
                             {"WholeImage16", {0, 0, kHeight, kWidth}, 1, -1, 0, 2, 3, 16},
                             {"EdgeReplicationAboveLeft", {-3, -2, 2, 2}, 1, -1, 0, 2, 3, 8},
                             {"EdgeReplicationBelowRight", {2, 3, 9, 11}, 1, -1, 0, 3, 4, 16},
                             {"EdgeReplicationFarOutside", {20, -30, 23, -25}, 1, -1, 0, 2, 3, 8},
                             {"NoPaddingIsZeros", {-2, -2, 6, 7}, 1, -2, 0, 2, 3, 16},
                             {"ConstantPadding", {-1, -1, 5, 6}, 1, 7, 0, 3, 4, 8},
                             {"ConstantPadding16", {-1, -1, 5, 6}, 1, 255, 0, 2, 3, 16},
                             {"Rate2", {0, 0, 2, 3}, 2, -1, 0, 2, 3, 8},
                             {"Rate2Padded", {-1, -1, 4, 4}, 2, -1, 0, 3, 4, 16},
                             {"Rate3", {0, 0, 2, 2}, 3, -1, 0, 2, 3, 8},
                             {"Rate3Beyond", {0, 0, 3, 3}, 3, -2, 0, 2, 3, 8},
                             {"OnePlane", {0, 0, 4, 5}, 1, -1, 1, 1, 3, 8},
                             {"AlphaPlane", {-1, 0, 4, 6}, 1, -1, 3, 3, 4, 16},
                             {"LastTwoPlanes", {0, 0, 4, 5}, 2, -1, 2, 3, 4, 8},
                         }),
                         [](const testing::TestParamInfo<InCase>& info) {
                           // The name becomes the suffix of the test name, so it must be unique in
                           // the list and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// A request that must fail. Unlike InCase, the rate is given directly in fixed point so that a
// fraction such as one half can be expressed.
struct RefusedCase {
  const char* name;
  Rect inRect;
  int32_t rateFixed;
  int16_t padding;
  int16_t lo, hi;
  int16_t expected;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class InDataRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(InDataRefused, ReturnsAnErrorAndNoData) {
  const RefusedCase& c = GetParam();
  HostImage image = MakeImage(3, 8);
  FilterRecord r = MakeRecord(3, 8);
  r.inRect = c.inRect;
  r.inputRate = c.rateFixed;
  r.inputPadding = c.padding;
  r.inLoPlane = c.lo;
  r.inHiPlane = c.hi;
  // A non-null start value makes the null check below meaningful: a refused request has to clear
  // the pointer rather than leave the previous one in place.
  r.inData = &r;  // stale
  AdvanceBuffers buffers;
  EXPECT_EQ(ServeRequest(&image, &r, &buffers, ServeSettings{true, r.filterRect}), c.expected);
  EXPECT_EQ(r.inData, nullptr);
}

// ErrorOnBoundsSampledOutside fits the image as written, but at rate 2 its rows are 0, 2 and 4,
// and 4 is outside. AbsurdSize spans 65535 by 65535 pixels of 3 planes, about 12.9 billion bytes,
// more than 32-bit size arithmetic can hold.
INSTANTIATE_TEST_SUITE_P(
    Requests, InDataRefused,
    testing::ValuesIn(std::vector<RefusedCase>{
        {"ErrorOnBoundsOutside", {-1, 0, 2, 2}, kFixedOne, -3, 0, 2, kErrorOnBounds},
        {"ErrorOnBoundsSampledOutside", {0, 0, 3, 2}, 2 * kFixedOne, -3, 0, 2, kErrorOnBounds},
        {"PlaneBeyondImage", {0, 0, 2, 2}, kFixedOne, -1, 0, 3, paramErr},
        {"PlanesReversed", {0, 0, 2, 2}, kFixedOne, -1, 2, 1, paramErr},
        {"NegativePlane", {0, 0, 2, 2}, kFixedOne, -1, -1, 1, paramErr},
        {"RateBelowOne", {0, 0, 2, 2}, kFixedOne / 2, -1, 0, 2, paramErr},
        {"UnknownPadding", {0, 0, 2, 2}, kFixedOne, 256, 0, 2, paramErr},
        {"UnknownNegativePadding", {0, 0, 2, 2}, kFixedOne, -4, 0, 2, paramErr},
        {"AbsurdSize", {-32768, -32768, 32767, 32767}, kFixedOne, -1, 0, 2, memFullErr},
    }),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The preview's request: the filter rectangle divided by an integral rate n, which the host
// serves as every n-th pixel from (top x n, left x n). It lies inside the image, so that even
// "error on bounds" serves it: a 3000 x 2000 area at rate 9 gives a 333 x 222 copy, and a
// rectangle at (50, 70) asked for at rate 3 from (16, 23) starts at image pixel (48, 69).
TEST(InDataRequest, TheFilterRectangleDividedByTheRateIsServedFromInsideTheImage) {
  struct Case {
    int32_t width, height, rate;
    Rect inRect;
  };
  // The last samples stay inside: 221 * 9 = 1989 of 2000 rows and 332 * 9 = 2988 of 3000 columns,
  // then 95 * 3 = 285 of 300 and 128 * 3 = 384 of 400.
  for (const Case& c :
       {Case{3000, 2000, 9, {0, 0, 222, 333}}, Case{400, 300, 3, {16, 23, 96, 129}}}) {
    // Values wrap at 256 and so repeat across these larger images, but neighbouring rows, columns
    // and planes always differ, so an offset by one sample shows up.
    auto value = [](int32_t row, int32_t col, int32_t p) {
      return uint8_t(row * 7 + col * 13 + p * 101);
    };
    std::vector<uint8_t> samples(size_t(c.width) * c.height * 3);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        for (int32_t p = 0; p < 3; ++p) samples[(size_t(y) * c.width + x) * 3 + p] = value(y, x, p);
    HostImage image;
    InitHostImage(&image, c.width, c.height, 3, 8, samples.data());
    FilterRecord r = {};
    r.planes = 3;
    r.depth = 8;
    r.filterRect = {0, 0, int16_t(c.height), int16_t(c.width)};
    r.inRect = c.inRect;
    r.inputRate = c.rate * kFixedOne;
    // With this mode a single sample outside the image would turn the result into an error, so
    // noErr also proves that the whole request lies inside.
    r.inputPadding = plugInWantsErrorOnBoundsException;
    r.inHiPlane = 2;
    AdvanceBuffers buffers;
    ASSERT_EQ(ServeRequest(&image, &r, &buffers, ServeSettings{true, r.filterRect}), noErr);
    const int32_t width = c.inRect.right - c.inRect.left, height = c.inRect.bottom - c.inRect.top;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int32_t p = 0; p < 3; ++p)
          ASSERT_EQ(static_cast<const uint8_t*>(r.inData)[size_t(y) * r.inRowBytes + x * 3 + p],
                    value((c.inRect.top + y) * c.rate, (c.inRect.left + x) * c.rate, p))
              << y << ", " << x;
  }
}

// The counterpart of the refused cases: the error mode must not reject a rectangle that exactly
// covers the image, since bottom and right are excluded.
TEST(InDataRequest, ErrorOnBoundsInsideTheImageIsServed) {
  HostImage image = MakeImage(3, 8);
  FilterRecord r = MakeRecord(3, 8);
  r.inRect = {0, 0, kHeight, kWidth};
  r.inputPadding = plugInWantsErrorOnBoundsException;
  r.inHiPlane = 2;
  AdvanceBuffers buffers;
  EXPECT_EQ(ServeRequest(&image, &r, &buffers, ServeSettings{true, r.filterRect}), noErr);
}

TEST(InDataRequest, EmptyRectanglesGiveNullData) {
  HostImage image = MakeImage(3, 8);
  FilterRecord r = MakeRecord(3, 8);
  // Two kinds of empty: this one has equal top and bottom, while outRect has its bottom above its
  // top. Both count as nothing requested, not as an error.
  r.inRect = {2, 2, 2, 4};
  r.outRect = {3, 3, 1, 4};
  AdvanceBuffers buffers;
  EXPECT_EQ(ServeRequest(&image, &r, &buffers, ServeSettings{true, r.filterRect}), noErr);
  EXPECT_EQ(r.inData, nullptr);
  EXPECT_EQ(r.outData, nullptr);
}

// copySource selects how outData starts: as the source pixels, or filled with 0xA5 bytes.
struct OutCase {
  int32_t planes, depth;
  bool copySource;
};

class OutDataRequest : public testing::TestWithParam<OutCase> {};

TEST_P(OutDataRequest, StartsAsTheFilterCaseSaysAndIsWrittenBackAtTheNextCall) {
  const OutCase& c = GetParam();
  const int32_t bps = c.depth / 8;
  HostImage image = MakeImage(c.planes, c.depth);
  // Kept to show later that serving and write-back leave the source alone, and that the
  // destination starts out equal to it.
  const std::vector<uint8_t> original = image.source;
  FilterRecord r = MakeRecord(c.planes, c.depth);
  r.filterRect = {1, 1, 4, 4};
  const ServeSettings settings{c.copySource, r.filterRect};
  // outRect reaches past the filter rectangle and past the image's right edge.
  r.outRect = {0, 2, 3, 7};
  r.outHiPlane = int16_t(c.planes - 1);
  AdvanceBuffers buffers;
  ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
  ASSERT_NE(r.outData, nullptr);
  uint8_t* out = static_cast<uint8_t*>(r.outData);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      for (int32_t p = 0; p < c.planes; ++p) {
        uint8_t* at = out + size_t(y) * r.outRowBytes + size_t(x * c.planes + p) * bps;
        const bool inImage = 2 + x < kWidth;
        // Columns 5 and 6 of the request have no source pixel and get the fill even with
        // copySource. Being outside the filter rectangle makes no difference here: row 0 still
        // shows the source.
        const uint32_t expected = c.copySource && inImage ? SourceValue(y, 2 + x, p, c.depth)
                                  : bps == 1              ? 0xA5u
                                                          : 0xA5A5u;
        ASSERT_EQ(Sample(at, bps), expected) << y << "," << x << "," << p;
        std::memset(at, 0x11, size_t(bps));  // the plug-in's result
      }
  // Nothing reaches the image before the next request.
  EXPECT_EQ(image.destination, original);
  // The record no longer holds the old rectangle when the write-back happens, so its position must
  // come from what the first call stored in the buffers. An empty new request still flushes the
  // pending one.
  r.outRect = {0, 0, 0, 0};
  ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
  EXPECT_EQ(image.source, original);
  const uint32_t written = bps == 1 ? 0x11u : 0x1111u;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t p = 0; p < c.planes; ++p) {
        // Rows 0 to 2 and columns 2 to 6 were overwritten; clipping to rows 1 to 3 and columns 1
        // to 3 leaves rows 1 and 2, columns 2 and 3.
        const bool changed = y >= 1 && y < 3 && x >= 2 && x < 4;  // outRect within filterRect
        const size_t at = (size_t(y * kWidth + x) * c.planes + p) * bps;
        ASSERT_EQ(Sample(&image.destination[at], bps),
                  changed ? written : SourceValue(y, x, p, c.depth))
            << y << "," << x << "," << p;
      }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutDataRequest,
                         testing::Values(OutCase{3, 8, true}, OutCase{3, 8, false},
                                         OutCase{4, 16, true}, OutCase{4, 16, false}));

TEST(OutDataRequest, WritesBackOnlyTheRequestedPlanes) {
  HostImage image = MakeImage(4, 8);
  FilterRecord r = MakeRecord(4, 8);
  const ServeSettings settings{true, r.filterRect};
  r.outRect = {0, 0, kHeight, kWidth};
  r.outLoPlane = r.outHiPlane = 3;
  AdvanceBuffers buffers;
  ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
  EXPECT_EQ(r.outColumnBytes, 1);
  // With one plane a row is kWidth bytes; stepping by outRowBytes allows for longer rows. Zero is
  // a value no source sample has, so each written sample is recognisable.
  for (int32_t y = 0; y < kHeight; ++y)
    std::memset(static_cast<uint8_t*>(r.outData) + size_t(y) * r.outRowBytes, 0, kWidth);
  // Flushes directly, without a further request to trigger it.
  WriteBackOutData(&image, &buffers, settings);
  // Four interleaved 8-bit planes put plane 3 at every index with remainder 3; the other planes
  // must keep their source values.
  for (size_t i = 0; i < image.destination.size(); ++i)
    ASSERT_EQ(image.destination[i], i % 4 == 3 ? 0 : image.source[i]) << i;
  // A second write-back has nothing pending.
  image.destination = image.source;
  WriteBackOutData(&image, &buffers, settings);
  EXPECT_EQ(image.destination, image.source);
}

// A host without sampling serves the rectangle at full resolution, whatever the rate.
TEST(InDataRequest, WithoutSamplingTheRateIsIgnored) {
  HostImage image = MakeImage(3, 8);
  FilterRecord r = MakeRecord(3, 8);
  // Rows 1 and 2 and columns 0 and 1 are expected as they stand. Applying the rate of 3 would have
  // read rows 3 and 6 instead.
  r.inRect = {1, 0, 3, 2};
  r.inputRate = 3 * kFixedOne;
  r.inputPadding = plugInWantsEdgeReplication;
  r.inHiPlane = 2;
  ServeSettings settings{true, r.filterRect};
  settings.ignoreInputRate = true;
  AdvanceBuffers buffers;
  ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t p = 0; p < 3; ++p)
        ASSERT_EQ(static_cast<const uint8_t*>(r.inData)[size_t(y) * r.inRowBytes + x * 3 + p],
                  SourceValue(1 + y, x, p, 8));
}

// A host whose outData is its working image: outData shows what earlier write-backs left there,
// whatever the filter case says, and goes back wherever it lies in the image.
TEST(OutDataRequest, InPlaceOutputIsTheWorkingImageAndIsNotClippedToTheFilterRectangle) {
  for (bool copySource : {true, false}) {
    HostImage image = MakeImage(3, 16);
    FilterRecord r = MakeRecord(3, 16);
    // Shares no pixel with outRect, which covers rows 0 and 1, so clipping to this rectangle would
    // discard the whole output.
    r.filterRect = {2, 2, 4, 5};
    ServeSettings settings{copySource, r.filterRect};
    settings.inPlaceOutput = true;
    r.outRect = {0, 0, 2, 3};
    r.outHiPlane = 2;
    AdvanceBuffers buffers;
    ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x)
        for (int32_t p = 0; p < 3; ++p) {
          uint8_t* at =
              static_cast<uint8_t*>(r.outData) + size_t(y) * r.outRowBytes + (x * 3 + p) * 2;
          // Holds for both copySource values because the working image still equals the source at
          // the first request.
          ASSERT_EQ(Sample(at, 2), SourceValue(y, x, p, 16));
          std::memset(at, 0x11, 2);
        }
    // The next request writes it back outside the filter rectangle and serves it again.
    ASSERT_EQ(ServeRequest(&image, &r, &buffers, settings), noErr);
    EXPECT_EQ(Sample(static_cast<const uint8_t*>(r.outData), 2), 0x1111u);
    EXPECT_EQ(Sample(&image.destination[0], 2), 0x1111u);
    // Row 1, column 2, plane 2 at byte 46, the last sample of outRect; the check after it reads
    // row 2, column 0, just below outRect, which must be unchanged.
    EXPECT_EQ(Sample(&image.destination[(size_t(1) * kWidth + 2) * 3 * 2 + 4], 2), 0x1111u);
    EXPECT_EQ(Sample(&image.destination[(size_t(2) * kWidth) * 3 * 2], 2),
              SourceValue(2, 0, 0, 16));
  }
}

}  // namespace
