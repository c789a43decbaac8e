// The Start step and its strip loop, driven through a fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "FakeHost.h"
#include "tools/filterhost/MessageBoxes.h"
#include "TestFiles.h"
#include "engine_host/EngineStrips.h"
#include "host/HostHandles.h"
#include "host/PluginState.h"
#include "plugin/RenderDriver.h"
#include "params/ParameterRecord.h"
#include "params_win/ParametersStep.h"

namespace {

// Runs StartStep against a fake host and compares the pixels the host ends up with against
// EngineResult, which runs the filter engine itself over the same 32-row strips. A case sets up
// the host in the StartStepTest fixture, changes one field or failure switch, and calls Start or
// StartStep. It then reads the result code, the record and the host's log of requests, progress
// calls and handles. Cases that use several hosts in a loop must dispose of the parameters handle,
// tear the host down and assign a fresh FakeHost before the next round, because the counters and
// the log belong to the host object.
constexpr FilterSettings kSettings{{5, 60, 40, 50}};

// Draws nothing and reports success. It is there so that displayPixels is not null, since a run
// that needs the dialog ends with a warning when it is.
OSErr HOST_CALLBACK NoDisplay(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) {
  return 0;
}

// The engine run directly over the same strips, as the reference for the plug-in's output.
FakeImage EngineResult(const FakeHost& host, FilterSettings settings, int32_t strips = 1 << 30) {
  // A copy, so that the checks on the record under test still see what StartStep left in it.
  FilterRecord record = host.record;
  // Starts as the source image: pixels outside filterRect, and strips beyond the limit in strips,
  // keep their source values, as they must in the host's output.
  FakeImage output = host.image;
  record.depth = host.image.depth;  // the samples the host serves, whatever the record says
  // Planes, rates and padding are set here to the values StartStep is expected to ask for, so the
  // reference does not depend on what the run left in the record.
  record.inputRate = record.maskRate = kFixedOne;
  record.inLoPlane = record.outLoPlane = 0;
  record.inHiPlane = record.outHiPlane = int16_t(record.planes - 1);
  record.inputPadding = record.outputPadding = plugInWantsEdgeReplication;
  FilterEngine engine;
  // The 64 spare bytes leave room to move the start up to the next multiple of 64, which takes at
  // most 63.
  const size_t size = size_t(WorkingBufferSize(record)) + 64;
  std::unique_ptr<uint8_t[]> memory(new uint8_t[size]);
  // An address with remainder 36 moves up by 28. The outer remainder turns the 64 that an aligned
  // address would give into 0, so such an address stays where it is.
  void* aligned = memory.get() + (64 - reinterpret_cast<uintptr_t>(memory.get()) % 64) % 64;
  LayoutWorkingBuffer(engine, record, aligned);
  EXPECT_EQ(0, PrepareFilter(engine, settings, record, record.filterRect));
  std::vector<uint8_t> in, out;
  const int32_t bytes = host.image.depth == 16 ? 2 : 1;
  // With filterRect rows 5 to 105 the tops are 5, 37, 69 and 101, and the last strip is cut to 4
  // rows. The default of strips is too large to end the loop before the rectangle does.
  for (int32_t top = record.filterRect.top; top < record.filterRect.bottom && strips > 0;
       top += 32, --strips) {
    record.outRect = record.filterRect;
    record.outRect.top = int16_t(top);
    record.outRect.bottom = int16_t(std::min<int32_t>(top + 32, record.filterRect.bottom));
    // Derives inRect from outRect, so it has to follow the three lines above and come before the
    // input is served.
    GrowInputRect(record);
    ServeRect(host.image, record.inRect, 0, record.planes - 1, in, &record.inRowBytes);
    // The output buffer also begins with source pixels, as the host's own does.
    ServeRect(host.image, record.outRect, 0, record.planes - 1, out, &record.outRowBytes);
    // The pointers are taken anew for each strip, after serving, because filling the vectors may
    // move their storage.
    record.inData = in.data();
    record.outData = out.data();
    FilterStrip(engine, record);
    const Rect& r = record.outRect;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        for (int32_t p = 0; p < record.planes; ++p) {
          // Byte offset of one sample: with 3 planes of 16 bits, plane 1 of the third pixel in a
          // row lies (2 * 3 + 1) * 2 = 14 bytes into that row.
          const size_t at = size_t(y - r.top) * record.outRowBytes +
                            (size_t(x - r.left) * record.planes + p) * bytes;
          uint16_t value = out[at];
          // For 16-bit samples this replaces the single byte read above. Copying the bytes avoids
          // reading a uint16_t through a pointer into a byte buffer.
          if (bytes == 2) std::memcpy(&value, &out[at], 2);
          output.At(x, y, p) = value;
        }
      }
    }
  }
  return output;
}

// True only when all four edges are zero, which is how a finished run leaves its request
// rectangles. A rectangle that merely has no area, such as {4, 0, 4, 10}, does not count.
bool IsEmpty(const Rect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

// Owns the fake host and the parameters handle stored in its record. The working buffer is the
// plug-in's own to free, and LiveHandlesBesideParameters checks that it did.
class StartStepTest : public testing::Test {
 protected:
  // Each case begins with the plug-in as freshly loaded: no engine state, the default set.
  void SetUp() override { ResetPluginState(); }
  // The handle goes first, while the host's record can still be used to dispose of it. It is null
  // when a case has already disposed of it or the plug-in did.
  void TearDown() override {
    if (host.record.parameters != nullptr) DisposeHostHandle(&host.record, host.record.parameters);
    TearDownFakeHost(host);
  }

  // A host with a stored block (flag 0 unless told), as after an earlier confirmed run.
  void SetUpHost(const FakeImage& image, Rect filterRect, int32_t showDialog = 0,
                 bool hostHandles = true) {
    // Has to come first: the handle below is requested through the record that this call fills in.
    SetUpFakeHost(host, image, filterRect, hostHandles);
    host.record.parameters = NewHostHandle(&host.record, int32_t(sizeof(ParameterBlock)));
    ParameterBlock* block = BlockOf(host);
    // Without a valid header StartStep refuses the block, as the wrong signature in
    // BlockProblemsEndTheRunBeforeAnyRequest shows.
    FillBlockHeader(*block);
    block->set = MakeSet(showDialog, "stored", kSettings);
  }

  int32_t Start() {
    const int32_t result = StartStep(&host.record);
    // Earlier strips reach host.output when the next request comes in. The last strip has no
    // request after it, so it is brought over here, and only if the run succeeded.
    if (result == 0) FinishWriteBack(host);
    return result;
  }

  // Handles of the fake suite besides the parameters block: the working buffer must be gone.
  int32_t LiveHandlesBesideParameters() const {
    // Meaningful only with host handles. The fallback handles are not created through the fake
    // suite, so a parameters block made that way would be subtracted without having been counted.
    return int32_t(host.live.size()) - (host.record.parameters != nullptr ? 1 : 0);
  }

  FakeHost host;
};

// One image and the part of it to filter. Rect is in the order top, left, bottom, right, so {7, 5,
// 81, 44} covers rows 7 to 80 and columns 5 to 43.
struct ImageCase {
  const char* label;
  int32_t width, height, planes, depth;
  Rect filterRect;
};

class StartStepImages : public StartStepTest, public testing::WithParamInterface<ImageCase> {};

// The images cover several strips, partial last strips, and single rows or columns whose
// neighbours on the short axis are all padding. The innerRect case has 74 rows, so its strips are
// 32, 32 and 10 rows high.
TEST_P(StartStepImages, FiltersEveryStripAsTheEngineDoes) {
  const ImageCase& c = GetParam();
  SetUpHost(NoisyImage(c.width, c.height, c.planes, c.depth), c.filterRect);
  ASSERT_EQ(0, Start());
  const FakeImage expected = EngineResult(host, kSettings);
  // Compares the whole image, so a pixel changed outside the filter rectangle fails the case too.
  EXPECT_TRUE(expected.samples == host.output.samples);
  // Without this check, a reference and a run that both left the image alone would pass.
  EXPECT_TRUE(host.output.samples != host.image.samples) << "nothing was filtered";
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_TRUE(IsEmpty(host.record.outRect));
  EXPECT_EQ(0, LiveHandlesBesideParameters());
}

INSTANTIATE_TEST_SUITE_P(RenderDriver, StartStepImages,
                         testing::ValuesIn(std::vector<ImageCase>{
                             {"rgb8", 37, 100, 3, 8, Rect{0, 0, 100, 37}},
                             {"rgb16", 29, 70, 3, 16, Rect{0, 0, 70, 29}},
                             {"rgba8", 31, 40, 4, 8, Rect{0, 0, 40, 31}},
                             {"rgba16", 17, 33, 4, 16, Rect{0, 0, 33, 17}},
                             {"innerRect", 60, 90, 3, 8, Rect{7, 5, 81, 44}},
                             {"oneRow", 45, 1, 3, 8, Rect{0, 0, 1, 45}},
                             {"oneColumn", 1, 50, 3, 16, Rect{0, 0, 50, 1}},
                             {"fivePlanes", 23, 40, 5, 8, Rect{0, 0, 40, 23}},
                             {"fivePlanes16", 19, 35, 5, 16, Rect{3, 2, 30, 19}},
                         }),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                           // GoogleTest makes the label part of the test name, so labels must be
                           // unique within the suite and contain only letters, digits and
                           // underscores.
                           return info.param.label;
                         });

// A host that cannot pad is asked for the in-image part of each strip's input alone; one that
// says it pads but delivers only that part is served as well. Both give the padded output.
TEST_P(StartStepImages, HostsThatDoNotPadGiveThePaddedOutput) {
  const ImageCase& c = GetParam();
  for (const bool reportsPadding : {false, true}) {
    SCOPED_TRACE(reportsPadding);
    SetUpHost(NoisyImage(c.width, c.height, c.planes, c.depth), c.filterRect);
    host.record.supportsPadding = reportsPadding ? 1 : 0;
    // Both rounds get only the in-image part. What differs is whether the host admits it through
    // supportsPadding.
    host.delivery = Delivery::kInImagePart;
    ASSERT_EQ(0, Start());
    EXPECT_TRUE(EngineResult(host, kSettings).samples == host.output.samples);
    for (const Rect& asked : host.inRects) {
      // A host that reports padding may rightly be asked for coordinates outside the image, so the
      // bounds hold only for the other round.
      if (reportsPadding) continue;
      EXPECT_GE(asked.top, 0);
      EXPECT_GE(asked.left, 0);
      EXPECT_LE(asked.bottom, c.height);
      EXPECT_LE(asked.right, c.width);
    }
    EXPECT_EQ(0, LiveHandlesBesideParameters());
    DisposeHostHandle(&host.record, host.record.parameters);
    // Cleared so that neither the next round nor TearDown disposes of the same handle again.
    host.record.parameters = nullptr;
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

struct ShortchangeCase {
  const char* label;
  Delivery delivery;
};

// Each parameter is one way in which a delivery differs from the request: a rectangle, a row
// length, a null pointer or the planes.
class StartStepShortchanged : public StartStepTest,
                              public testing::WithParamInterface<ShortchangeCase> {};

// A delivery other than what was asked ends the run with errPlugInHostInsufficient before the
// engine reads or writes a byte of it: the strip's output is as the host handed it over, and no
// further strip is requested.
TEST_P(StartStepShortchanged, EndsTheRunWithoutTouchingTheStrip) {
  for (const int16_t depth : {8, 16}) {
    SetUpHost(NoisyImage(40, 90, 3, depth), Rect{0, 0, 90, 40});
    host.delivery = GetParam().delivery;
    // The first strip arrives intact, so the check on deliveries is shown to apply to later strips
    // as well, and exactly two requests are made.
    host.deliveryFrom = 2;
    EXPECT_EQ(errPlugInHostInsufficient, StartStep(&host.record)) << depth;
    EXPECT_EQ(2, host.advanceCalls);
    // The host started the strip's output from the source; it is untouched.
    std::vector<uint8_t> source;
    int32_t rowBytes = 0;
    // Rebuilds the source pixels of the last requested output rectangle, planes 0 to 2, to compare
    // with the buffer the host handed over.
    ServeRect(host.image, host.outRects.back(), 0, 2, source, &rowBytes);
    // The two buffers need not have the same length under a tampered delivery, so only their
    // common part is compared.
    const size_t length = std::min(source.size(), host.outBuffer.size());
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + long(length), host.outBuffer.begin()));
    EXPECT_TRUE(IsEmpty(host.record.inRect));
    EXPECT_EQ(0, LiveHandlesBesideParameters());
    DisposeHostHandle(&host.record, host.record.parameters);
    host.record.parameters = nullptr;
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

INSTANTIATE_TEST_SUITE_P(RenderDriver, StartStepShortchanged,
                         testing::ValuesIn(std::vector<ShortchangeCase>{
                             {"smallerRect", Delivery::kSmallerRect},
                             {"shortRows", Delivery::kShortRows},
                             {"shortOutRows", Delivery::kShortOutRows},
                             {"nullIn", Delivery::kNullIn},
                             {"nullOut", Delivery::kNullOut},
                             {"otherPlanes", Delivery::kOtherPlanes},
                             {"otherOutRect", Delivery::kOtherOutRect},
                         }),
                         [](const testing::TestParamInfo<ShortchangeCase>& info) {
                           return info.param.label;
                         });

TEST_F(StartStepTest, WalksARectangleOf100RowsInStripsOf32) {
  SetUpHost(NoisyImage(20, 110, 3, 8), Rect{5, 2, 105, 18});
  ASSERT_EQ(0, Start());
  // Progress counts rows from the top of the filter rectangle, not of the image: the strip that
  // starts at row 69 reports 64 of 100.
  const std::vector<std::pair<int32_t, int32_t>> progress{
      {0, 100}, {32, 100}, {64, 100}, {96, 100}};
  EXPECT_EQ(progress, host.progress);
  EXPECT_EQ(4, host.abortCalls);
  ASSERT_EQ(4, host.advanceCalls);
  const int16_t tops[] = {5, 37, 69, 101}, bottoms[] = {37, 69, 101, 105};
  for (int i = 0; i < 4; ++i) {
    const Rect& out = host.outRects[i];
    const Rect& in = host.inRects[i];
    EXPECT_EQ(tops[i], out.top);
    EXPECT_EQ(bottoms[i], out.bottom);
    EXPECT_EQ(2, out.left);
    EXPECT_EQ(18, out.right);
    // The input reaches 10 pixels up and left and 11 down and right. The first strip, rows 5 to
    // 37, asks for rows -5 to 48, and the last, rows 101 to 105, for rows 91 to 116 of an image
    // 110 rows high.
    EXPECT_EQ(out.top - 10, in.top);
    EXPECT_EQ(out.left - 10, in.left);
    EXPECT_EQ(out.bottom + 11, in.bottom);
    EXPECT_EQ(out.right + 11, in.right);
  }
  // Read after the run: only the rectangles are cleared at the end, while planes, padding and
  // rates keep the requested values.
  const FilterRecord& r = host.record;
  EXPECT_EQ(0, r.inLoPlane);
  EXPECT_EQ(2, r.inHiPlane);
  EXPECT_EQ(0, r.outLoPlane);
  EXPECT_EQ(2, r.outHiPlane);
  EXPECT_EQ(plugInWantsEdgeReplication, r.inputPadding);
  EXPECT_EQ(plugInWantsEdgeReplication, r.outputPadding);
  EXPECT_EQ(kFixedOne, r.inputRate);
  EXPECT_EQ(kFixedOne, r.maskRate);
}

// The height of exactly one strip must not lead to a second, empty one.
TEST_F(StartStepTest, ARectangleOf32RowsIsOneStrip) {
  SetUpHost(NoisyImage(10, 32, 3, 8), Rect{0, 0, 32, 10});
  ASSERT_EQ(0, Start());
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 32}}), host.progress);
  EXPECT_EQ(1, host.advanceCalls);
}

// The strip loop runs its body once even when there are no rows, so progress, the abort check and
// the request each happen a single time.
TEST_F(StartStepTest, ARectangleWithoutRowsMakesOneEmptyRequest) {
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{4, 0, 4, 10});
  ASSERT_EQ(0, Start());
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 0}}), host.progress);
  EXPECT_EQ(1, host.abortCalls);
  ASSERT_EQ(1, host.advanceCalls);
  EXPECT_EQ(host.outRects[0].top, host.outRects[0].bottom);
  EXPECT_TRUE(host.output.samples == host.image.samples);
}

class StartStepAbort : public StartStepTest, public testing::WithParamInterface<Boolean> {};

// The abort check comes before the first request, so nothing has been filtered. The value 7 shows
// that the host's own value is returned and not a plain 1.
TEST_P(StartStepAbort, AtOnceRequestsNothingAndReturnsTheAbortValue) {
  SetUpHost(NoisyImage(12, 40, 3, 8), Rect{0, 0, 40, 12});
  host.abortOnCall = 1;
  host.abortValue = GetParam();
  EXPECT_EQ(int32_t(GetParam()), StartStep(&host.record));
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_TRUE(host.output.samples == host.image.samples);
  EXPECT_EQ(0, LiveHandlesBesideParameters());
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_TRUE(IsEmpty(host.record.outRect));
}

INSTANTIATE_TEST_SUITE_P(RenderDriver, StartStepAbort, testing::Values(Boolean(1), Boolean(7)));

// The check before strip two ends the run, so only strip one has been requested.
TEST_F(StartStepTest, AbortBeforeTheSecondStripKeepsTheFirst) {
  SetUpHost(NoisyImage(12, 70, 3, 8), Rect{0, 0, 70, 12});
  host.abortOnCall = 2;
  EXPECT_EQ(1, StartStep(&host.record));
  EXPECT_EQ(1, host.advanceCalls);
}

TEST_F(StartStepTest, AFailedRequestOnTheThirdStripEndsTheRunAfterTwoStrips) {
  SetUpHost(NoisyImage(16, 100, 3, 8), Rect{0, 0, 100, 16});
  host.failOnCall = 3;
  host.failCode = userCanceledErr;
  EXPECT_EQ(userCanceledErr, StartStep(&host.record));
  EXPECT_EQ(3, host.advanceCalls);
  // Progress is reported before the request, so the strip that failed is counted here as well.
  EXPECT_EQ(3u, host.progress.size());
  // The strip that was not delivered is not filtered: its buffer stays untouched.
  for (uint8_t byte : host.outBuffer) ASSERT_EQ(0xA5, byte);
  // Limited to two strips, the reference has rows 0 to 63 filtered and rows 64 to 99 as in the
  // source.
  const FakeImage expected = EngineResult(host, kSettings, 2);
  EXPECT_TRUE(expected.samples == host.output.samples);
  EXPECT_EQ(0, LiveHandlesBesideParameters());
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_TRUE(IsEmpty(host.record.outRect));
}

TEST_F(StartStepTest, ARepeatedRunWithoutDialogWritesNeitherBlockNorLastUsedFile) {
  // Removed beforehand, so that a file found at the end could only come from this run.
  DeleteFileAt(LastUsedFilePath());
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10});
  const ParameterBlock before = *BlockOf(host);
  ASSERT_EQ(0, Start());
  EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
}

TEST_F(StartStepTest, AConfirmedDialogStoresTheSetAndTheNextRunRepeatsIt) {
  DeleteFileAt(LastUsedFilePath());
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10}, 1);
  host.record.displayPixels = NoDisplay;
  {
    MessageBoxCatcher confirm(true);  // presses OK in the dialog once it has been drawn
    ASSERT_EQ(0, Start());
  }
  // The stored flag goes from 1 to 0, and this is what lets the next run skip the dialog.
  EXPECT_EQ(0, BlockOf(host)->set.showDialog);
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  ASSERT_EQ(300u, bytes.size());
  EXPECT_EQ(0u, BigEndianAt(bytes, 24));
  // The dialog was confirmed unchanged, so the second stored setting, 60, must come back from the
  // file in big-endian order.
  EXPECT_EQ(uint32_t(kSettings.value[1]), BigEndianAt(bytes, 288));

  DeleteFileAt(LastUsedFilePath());
  const ParameterBlock before = *BlockOf(host);
  ASSERT_EQ(0, Start());
  EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
  EXPECT_EQ(0, CurrentParameterSet().showDialog);
}

// SetUpHost leaves displayPixels unset while the stored flag asks for the dialog, so the run stops
// with 1 after the warning and before any request.
TEST_F(StartStepTest, ADialogWithoutDisplayPixelsWarnsAndFiltersNothing) {
  DeleteFileAt(LastUsedFilePath());
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10}, 1);
  const ParameterBlock before = *BlockOf(host);
  MessageBoxCatcher catcher;
  EXPECT_EQ(1, StartStep(&host.record));
  ASSERT_EQ(1u, catcher.boxes().size());
  EXPECT_EQ("Hushgrain", catcher.boxes()[0].caption);
  EXPECT_EQ("This plug-in requires Adobe Photoshop 2.5.2 or later functionality",
            catcher.boxes()[0].text);
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
  EXPECT_EQ(0, LiveHandlesBesideParameters());
}

TEST_F(StartStepTest, WithoutAdvanceStateWarnsDoesNothingAndReturnsOne) {
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10});
  host.record.advanceState = nullptr;
  // Counted after the set-up, which has already created the parameters handle.
  const int32_t created = host.handlesCreated;
  // A marker in the plug-in's state: had the run read the stored block, the name would now be
  // "stored".
  CurrentParameterSet() = MakeSet(0, "untouched", kSettings);
  MessageBoxCatcher catcher;
  EXPECT_EQ(1, StartStep(&host.record));
  ASSERT_EQ(1u, catcher.boxes().size());
  EXPECT_EQ("Hushgrain", catcher.boxes()[0].caption);
  EXPECT_EQ(created, host.handlesCreated);
  EXPECT_EQ("untouched", NameOf(CurrentParameterSet().name));
  EXPECT_TRUE(host.progress.empty());
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_TRUE(IsEmpty(host.record.outRect));
}

TEST_F(StartStepTest, BlockProblemsEndTheRunBeforeAnyRequest) {
  // Uses SetUpFakeHost directly, so there is no parameters handle at first and the run fails with
  // nilHandleErr. The second run has a block, but with a foreign signature.
  SetUpFakeHost(host, NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10}, true);
  EXPECT_EQ(nilHandleErr, StartStep(&host.record));
  host.record.parameters = NewHostHandle(&host.record, int32_t(sizeof(ParameterBlock)));
  BlockOf(host)->signature = FourCC("ABCD");
  EXPECT_EQ(2010, StartStep(&host.record));
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_EQ(0, LiveHandlesBesideParameters());
}

// Grey, CMYK, Lab and RGB with too few planes: refused before anything is allocated or
// requested, whatever the host's PiPL reading let through.
TEST_F(StartStepTest, ImagesTheFilterDoesNotDeclareAreRefused) {
  struct ModeCase {
    int16_t mode;
    int32_t planes, depth;
  };
  // Several rows have three or four planes, as accepted images do, so the plane count alone would
  // not refuse them; the mode has to. The RGB rows are refused for having fewer than three planes.
  const ModeCase cases[] = {
      {plugInModeGrayScale, 1, 8}, {plugInModeGrayScale, 2, 8}, {plugInModeGray16, 1, 16},
      {plugInModeGray16, 2, 16},   {plugInModeCMYKColor, 4, 8}, {plugInModeLabColor, 3, 8},
      {plugInModeRGBColor, 2, 8},  {plugInModeRGB48, 1, 16},    {plugInModeMultichannel, 3, 8},
  };
  for (const ModeCase& c : cases) {
    SetUpHost(NoisyImage(40, 40, c.planes, c.depth), Rect{0, 0, 40, 40});
    // Set after the host is built, so that the mode under test replaces whatever the set-up chose.
    host.record.imageMode = c.mode;
    const int32_t created = host.handlesCreated;
    EXPECT_EQ(filterBadMode, StartStep(&host.record)) << c.mode << " " << c.planes;
    EXPECT_EQ(0, host.advanceCalls);
    EXPECT_EQ(created, host.handlesCreated);
    EXPECT_TRUE(IsEmpty(host.record.inRect));
    EXPECT_TRUE(host.output.samples == host.image.samples);
    DisposeHostHandle(&host.record, host.record.parameters);
    host.record.parameters = nullptr;
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

// The record's depth against its mode, the host serving the mode's samples: RGB48 is filtered
// as 16-bit with depth 16 or 0 (older hosts leave it 0), RGB as 8-bit with any depth but 16; a
// depth that contradicts the mode is refused before anything is allocated or requested.
struct DepthCase {
  const char* label;
  int16_t mode;
  int32_t depth;
  int32_t result;
};

// GoogleTest finds this by argument type and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.label; }

class StartStepDepths : public StartStepTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(StartStepDepths, FilterAtTheModesDepthOrAreRefused) {
  const DepthCase& c = GetParam();
  // The image gets the depth that belongs to the mode; only the record's depth field, set next,
  // varies. EngineResult reads the image's depth too, so the reference stays right when the record
  // says 0.
  SetUpHost(NoisyImage(29, 70, 3, c.mode == plugInModeRGB48 ? 16 : 8), Rect{0, 0, 70, 29});
  host.record.depth = c.depth;
  const int32_t created = host.handlesCreated;
  ASSERT_EQ(c.result, Start());
  if (c.result == 0) {
    EXPECT_TRUE(EngineResult(host, kSettings).samples == host.output.samples);
    EXPECT_TRUE(host.output.samples != host.image.samples) << "nothing was filtered";
  } else {
    EXPECT_EQ(0, host.advanceCalls);
    EXPECT_EQ(created, host.handlesCreated);
    EXPECT_TRUE(host.output.samples == host.image.samples);
  }
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_EQ(0, LiveHandlesBesideParameters());
}

INSTANTIATE_TEST_SUITE_P(RenderDriver, StartStepDepths,
                         testing::ValuesIn(std::vector<DepthCase>{
                             {"rgbDepth8", plugInModeRGBColor, 8, 0},
                             {"rgbDepth0", plugInModeRGBColor, 0, 0},
                             {"rgbDepth16", plugInModeRGBColor, 16, filterBadMode},
                             {"rgb48Depth16", plugInModeRGB48, 16, 0},
                             {"rgb48Depth0", plugInModeRGB48, 0, 0},
                             {"rgb48Depth8", plugInModeRGB48, 8, filterBadMode},
                             {"rgb48Depth32", plugInModeRGB48, 32, filterBadMode},
                         }),
                         [](const testing::TestParamInfo<DepthCase>& info) {
                           return info.param.label;
                         });

TEST_F(StartStepTest, AWorkingBufferThatCannotBeHadEndsTheRun) {
  // Has to run before failNew is set, because it allocates the parameters handle itself.
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10});
  host.failNew = true;
  EXPECT_EQ(memFullErr, StartStep(&host.record));
  host.failNew = false;
  // Now the allocation succeeds and the lock fails, so a buffer exists that the run has to dispose
  // of before it returns.
  host.failLockMoveHigh = true;
  EXPECT_EQ(memPCErr, StartStep(&host.record));
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_EQ(0, LiveHandlesBesideParameters());
  EXPECT_TRUE(IsEmpty(host.record.inRect));
}

TEST_F(StartStepTest, ARectangleWhoseInputLeavesTheHostCoordinatesIsRefused) {
  // The strip input of a right edge at 32760 would end at 32771, past the 16-bit range.
  SetUpHost(NoisyImage(32760, 1, 3, 8), Rect{0, 0, 1, 32760});
  // Stored in 16 bits, 32771 would wrap to -32765, so the run is refused as a whole before the
  // first request.
  EXPECT_EQ(paramErr, StartStep(&host.record));
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_EQ(0, LiveHandlesBesideParameters());
  EXPECT_TRUE(host.output.samples == host.image.samples);
}

class StartStepOnMFI1 : public StartStepTest, public testing::WithParamInterface<bool> {};

// On a host with this signature the plug-in disposes of the parameters block itself at the end of
// Start, whether or not the run succeeded.
TEST_P(StartStepOnMFI1, DisposesTheParametersAfterSuccessAndFailure) {
  SetUpHost(NoisyImage(10, 40, 3, 8), Rect{0, 0, 40, 10});
  host.record.hostSig = kHostSigMFI1;
  // 40 rows make two strips, so the failure comes in the middle of a run, after one strip was
  // delivered.
  if (GetParam()) host.failOnCall = 2, host.failCode = -1;
  EXPECT_EQ(GetParam() ? -1 : 0, StartStep(&host.record));
  // The field must be null as well, or TearDown would dispose of the handle a second time.
  EXPECT_EQ(nullptr, host.record.parameters);
  EXPECT_TRUE(host.live.empty());
  EXPECT_EQ(host.handlesCreated, host.handlesDisposed);
}

INSTANTIATE_TEST_SUITE_P(RenderDriver, StartStepOnMFI1, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterFailure" : "AfterSuccess";
                         });

TEST_F(StartStepTest, AMaskIsTouchedOnlyForAFloatingSelection) {
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10});
  host.record.haveMask = 1;
  ASSERT_EQ(0, Start());
  // Nothing in this case sets these edges: 1 and 4 come from the set-up and must survive a run
  // without a floating selection, even though haveMask is on.
  EXPECT_EQ(1, host.record.maskRect.top);
  EXPECT_EQ(4, host.record.maskRect.right);
  EXPECT_EQ(plugInDoesNotWantPadding, host.record.maskPadding);

  // The second run reuses the same host with haveMask still on, so the floating flag alone
  // accounts for the change.
  host.record.isFloating = 1;
  ASSERT_EQ(0, Start());
  EXPECT_TRUE(IsEmpty(host.record.maskRect));
  EXPECT_EQ(plugInWantsEdgeReplication, host.record.maskPadding);
}

TEST_F(StartStepTest, ParametersAndStartWorkWithTheFallbackHandles) {
  DeleteFileAt(LastUsedFilePath());
  // Without host handles SetUpHost is not used; ParametersStep has to create the block on its own.
  SetUpFakeHost(host, NoisyImage(23, 45, 3, 8), Rect{0, 0, 45, 23}, false);
  ASSERT_EQ(0, ParametersStep(&host.record));
  ASSERT_NE(nullptr, host.record.parameters);
  // Turned off so that Start needs neither a dialog nor displayPixels.
  BlockOf(host)->set.showDialog = 0;
  BlockOf(host)->set.settings = kSettings;
  ASSERT_EQ(0, Start());
  EXPECT_TRUE(EngineResult(host, kSettings).samples == host.output.samples);
  // Proves that the parameters block and the working buffer both bypassed the host's handle suite.
  EXPECT_EQ(0, host.handlesCreated);
  DeleteFileAt(LastUsedFilePath());
}

TEST_F(StartStepTest, ContinueOutsideStartRequestsNothing) {
  SetUpHost(NoisyImage(10, 10, 3, 8), Rect{0, 0, 10, 10});
  // Rectangles that are not empty, so that the checks below can tell that ContinueStep cleared
  // them.
  host.record.inRect = Rect{1, 1, 5, 5};
  host.record.outRect = Rect{1, 1, 5, 5};
  EXPECT_EQ(0, ContinueStep(&host.record));
  EXPECT_EQ(0, host.advanceCalls);
  EXPECT_TRUE(host.progress.empty());
  EXPECT_TRUE(IsEmpty(host.record.inRect));
  EXPECT_TRUE(IsEmpty(host.record.outRect));
}

}  // namespace
