// filterhost's displayPixels on its own: what it draws into a device context and records, and
// the pixel maps it refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/filterhost/DisplayPixels.h"

namespace {

// A 32 x 24 memory device context with 32-bit pixels, all 0x00123456.
struct MemoryContext {
  // The member initialisers run before the constructor body, so `dc` already exists when the
  // bitmap is created for it and selected into it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* pixels = nullptr;
  MemoryContext() {
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down: row 0 comes first in memory, so `At` can
    // index with row * 32 + col. Rows of 32-bit pixels need no padding.
    info.bmiHeader = {sizeof info.bmiHeader, 32, -24, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    previous = SelectObject(dc, bitmap);
    pixels = static_cast<uint32_t*>(bits);
    for (int32_t i = 0; i < 32 * 24; ++i) pixels[i] = 0x123456;
  }
  ~MemoryContext() {
    // The order matters: GDI does not delete a bitmap that is still selected into a device
    // context, so the previous one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t At(int32_t row, int32_t col) const { return pixels[row * 32 + col]; }
};

// A map as the plug-in's preview gives it: the padded rectangle (-10, -10, 16, 19) of 4-plane
// pixels, rows with slack; plane p of pixel (r, c) holds a value of its own.
struct PaddedMap {
  // The sizes follow from the bounds: 19 + 10 = 29 columns and 16 + 10 = 26 rows. A row takes 29 *
  // 4 + 7 = 123 bytes, so code that steps by width times planes instead of `rowBytes` reads wrong
  // samples from the second row on.
  static constexpr int32_t kPlanes = 4, kWidth = 29, kHeight = 26, kRowBytes = kWidth * 4 + 7;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kRowBytes) * kHeight);
  PSPixelMap map = {};
  PaddedMap() {
    // The loops count from the buffer's start, while `Value` takes map coordinates; subtracting 10
    // puts pixel (-10, -10) at byte 0.
    for (int32_t r = 0; r < kHeight; ++r)
      for (int32_t c = 0; c < kWidth; ++c)
        for (int32_t p = 0; p < kPlanes; ++p)
          bytes[size_t(r) * kRowBytes + size_t(c) * kPlanes + p] = Value(r - 10, c - 10, p);
    map.version = 1;
    map.bounds = {-10, -10, 16, 19};
    map.imageMode = plugInModeRGBColor;
    map.rowBytes = kRowBytes;
    map.colBytes = kPlanes;
    map.planeBytes = 1;
    // `baseAddr` points into this object's own vector, so a copied PaddedMap would still refer to
    // the original's bytes.
    map.baseAddr = bytes.data();
  }
  // The sum wraps modulo 256: (-10, -10, 0) gives 0, and (15, 18, 3) gives 439 - 256 = 183. Planes
  // of one pixel lie 60 apart, so swapped colours show up.
  static uint8_t Value(int32_t row, int32_t col, int32_t plane) {
    return uint8_t(row * 7 + col * 3 + plane * 60 + 100);
  }
};

TEST(DisplayPixels, DrawsTheSourceRectangleAtTheDestinationAndRecordsIt) {
  PaddedMap padded;
  padded.map.version = 2;  // later versions add fields at the end
  MemoryContext context;
  DisplayCapture capture;
  std::string reason;
  const VRect source = {0, 0, 5, 9};  // the proxy inside the padded rectangle
  ASSERT_EQ(DisplayPixelMap(&padded.map, &source, 3, 4, context.dc, &capture, &reason), noErr)
      << reason;
  // The whole context is compared, not just the 5 x 9 target, so a drawing that spills over its
  // edges fails too.
  for (int32_t row = 0; row < 24; ++row) {
    for (int32_t col = 0; col < 32; ++col) {
      const int32_t r = row - 3, c = col - 4;
      const bool inside = r >= 0 && r < 5 && c >= 0 && c < 9;
      // A 32-bit pixel is 0x00RRGGBB. Context pixel (3, 4) shows source (0, 0), whose planes are
      // 100, 160 and 220, hence 0x0064A0DC; the fourth plane must not appear.
      const uint32_t expected = inside ? uint32_t(PaddedMap::Value(r, c, 0)) << 16 |
                                             uint32_t(PaddedMap::Value(r, c, 1)) << 8 |
                                             PaddedMap::Value(r, c, 2)
                                       : 0x123456u;
      ASSERT_EQ(context.At(row, col), expected) << row << ", " << col;
    }
  }
  EXPECT_EQ(capture.drawings, 1);
  EXPECT_EQ(capture.dstRow, 3);
  EXPECT_EQ(capture.dstCol, 4);
  // The size checks are assertions because the loop below indexes the samples by these dimensions.
  ASSERT_EQ(capture.image.width, 9);
  ASSERT_EQ(capture.image.height, 5);
  ASSERT_EQ(capture.image.channels, 3);
  // The capture is packed, 9 * 3 samples a row, without the map's slack or its fourth plane.
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 9; ++c)
      for (int32_t p = 0; p < 3; ++p)
        ASSERT_EQ(capture.image.samples[(size_t(r) * 9 + c) * 3 + p], PaddedMap::Value(r, c, p));

  // A second drawing replaces the record: the last one counts.
  const VRect corner = {-10, -10, -8, -9};
  ASSERT_EQ(DisplayPixelMap(&padded.map, &corner, 0, 0, context.dc, &capture, &reason), noErr);
  // The counter runs on across drawings, while the image holds just the latest one.
  EXPECT_EQ(capture.drawings, 2);
  EXPECT_EQ(capture.image.width, 1);
  EXPECT_EQ(capture.image.height, 2);
  EXPECT_EQ(capture.image.samples[0], PaddedMap::Value(-10, -10, 0));
}

// `spoil` breaks one thing in an otherwise valid call, so a refusal can be put down to that
// change. The context is not part of the map, hence the separate flag.
struct RefusalCase {
  const char* name;
  std::function<void(PSPixelMap&, VRect&, bool& noContext)> spoil;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DisplayPixelsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(DisplayPixelsRefusal, DrawsAndRecordsNothing) {
  PaddedMap padded;
  VRect source = {0, 0, 5, 9};
  bool noContext = false;
  GetParam().spoil(padded.map, source, noContext);
  MemoryContext context;
  DisplayCapture capture;
  std::string reason;
  EXPECT_EQ(DisplayPixelMap(&padded.map, &source, 0, 0, noContext ? nullptr : context.dc, &capture,
                            &reason),
            filterBadParameters);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(capture.drawings, 0);
  // Untouched pixels show that the refusal comes before any drawing, not partway through it.
  for (int32_t i = 0; i < 32 * 24; ++i) ASSERT_EQ(context.pixels[i], 0x123456u);
}

// The limits are tested one step outside: 115 row bytes where 29 * 4 = 116 are needed, and source
// edges at -11, 17 and 20 against bounds of -10, 16 and 19. The case names become test names, so
// they must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayPixelsRefusal,
    testing::ValuesIn(std::vector<RefusalCase>{
        {"Version0", [](PSPixelMap& m, VRect&, bool&) { m.version = 0; }},
        {"NoBaseAddress", [](PSPixelMap& m, VRect&, bool&) { m.baseAddr = nullptr; }},
        {"NoContext", [](PSPixelMap&, VRect&, bool& none) { none = true; }},
        {"ModeRGB48", [](PSPixelMap& m, VRect&, bool&) { m.imageMode = plugInModeRGB48; }},
        {"ModeGrayScale", [](PSPixelMap& m, VRect&, bool&) { m.imageMode = plugInModeGrayScale; }},
        {"PlaneBytes2", [](PSPixelMap& m, VRect&, bool&) { m.planeBytes = 2; }},
        {"Planar", [](PSPixelMap& m, VRect&, bool&) { m.colBytes = 1; }},
        {"TwoSamplesAPixel", [](PSPixelMap& m, VRect&, bool&) { m.colBytes = 2; }},
        {"RowBytesShort", [](PSPixelMap& m, VRect&, bool&) { m.rowBytes = 29 * 4 - 1; }},
        {"RowBytes0", [](PSPixelMap& m, VRect&, bool&) { m.rowBytes = 0; }},
        {"NegativeRowBytes", [](PSPixelMap& m, VRect&, bool&) { m.rowBytes = -(29 * 4 + 7); }},
        {"EmptyBounds", [](PSPixelMap& m, VRect&, bool&) { m.bounds.right = m.bounds.left; }},
        {"EmptySource", [](PSPixelMap&, VRect& s, bool&) { s.bottom = s.top; }},
        {"SourceAboveTheBounds", [](PSPixelMap&, VRect& s, bool&) { s.top = -11; }},
        {"SourceLeftOfTheBounds", [](PSPixelMap&, VRect& s, bool&) { s.left = -11; }},
        {"SourceBelowTheBounds", [](PSPixelMap&, VRect& s, bool&) { s.bottom = 17; }},
        {"SourceRightOfTheBounds", [](PSPixelMap&, VRect& s, bool&) { s.right = 20; }},
    }),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Null pointers need a test of their own, since `spoil` receives the map and the rectangle by
// reference.
TEST(DisplayPixels, RefusesAMissingMapOrSourceRectangle) {
  PaddedMap padded;
  MemoryContext context;
  DisplayCapture capture;
  std::string reason;
  const VRect source = {0, 0, 5, 9};
  EXPECT_EQ(DisplayPixelMap(nullptr, &source, 0, 0, context.dc, &capture, &reason),
            filterBadParameters);
  EXPECT_EQ(DisplayPixelMap(&padded.map, nullptr, 0, 0, context.dc, &capture, &reason),
            filterBadParameters);
  // Both calls share one capture, so a single check covers the two refusals.
  EXPECT_EQ(capture.drawings, 0);
}

}  // namespace
