// Drives the built module's exported ENTRYPOINT in-process, as a host calls it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "tools/filterhost/MessageBoxes.h"
#include "PluginModule.h"
#include "hostapi/HostInterface.h"

namespace {

using EntryPoint = void(HOST_CALLBACK*)(int16_t selector, void* record, intptr_t* data,
                                        int16_t* result);

constexpr int16_t kUntouchedResult = 0x5A5A;

struct EntryPointCall : testing::Test {
  static HMODULE module;
  static EntryPoint entry;

  static void SetUpTestSuite() {
    module = LoadLibraryA(PluginModulePath());
    if (module != nullptr) {
      entry = reinterpret_cast<EntryPoint>(
          reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
    }
  }
  static void TearDownTestSuite() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
    entry = nullptr;
  }

  PlatformData platform{};
  FilterRecord record{};
  FilterRecord before{};

  void SetUp() override {
    ASSERT_NE(module, nullptr) << PluginModulePath() << " does not load";
    ASSERT_NE(entry, nullptr) << "no export ENTRYPOINT";
    // A record full of recognisable bytes, so that any write shows up.
    std::memset(&record, 0xA5, sizeof(record));
    record.platformData = &platform;
    record.maxSpace = 12345678;
    record.bufferSpace = 4321;
    record.inRect = Rect{1, 2, 33, 44};
    record.outRect = Rect{1, 2, 33, 44};
    before = record;
  }

  int16_t Call(int16_t selector, void* callRecord, intptr_t* data = nullptr) {
    int16_t result = kUntouchedResult;
    entry(selector, callRecord, data, &result);
    return result;
  }
  bool RecordUnchanged() const { return std::memcmp(&record, &before, sizeof(record)) == 0; }
};
HMODULE EntryPointCall::module = nullptr;
EntryPoint EntryPointCall::entry = nullptr;

struct UnsupportedSelector : EntryPointCall, testing::WithParamInterface<int16_t> {};

TEST_P(UnsupportedSelector, AnswersBadParametersAndTouchesNothing) {
  EXPECT_EQ(Call(GetParam(), &record), filterBadParameters);
  EXPECT_TRUE(RecordUnchanged());
}

INSTANTIATE_TEST_SUITE_P(OutsideZeroToFive, UnsupportedSelector,
                         testing::Values(int16_t(6), int16_t(-1), int16_t(7), int16_t(255),
                                         int16_t(INT16_MAX), int16_t(INT16_MIN)));

// A host that passes no record gets bad parameters for every selector, and none runs; one that
// passes no result word gets nothing written.
TEST_F(EntryPointCall, NoRecordAnswersBadParametersAndNoResultWordIsLeftAlone) {
  for (int16_t selector = filterSelectorAbout; selector <= filterSelectorFinish; ++selector) {
    EXPECT_EQ(Call(selector, nullptr), filterBadParameters) << "selector " << selector;
  }
  entry(filterSelectorPrepare, &record, nullptr, nullptr);
  EXPECT_TRUE(RecordUnchanged());
}

TEST_F(EntryPointCall, PrepareAsksForNoBufferSpaceAndKeepsMaxSpace) {
  EXPECT_EQ(Call(filterSelectorPrepare, &record), 0);
  EXPECT_EQ(record.bufferSpace, 0);
  EXPECT_EQ(record.maxSpace, 12345678);
  before.bufferSpace = 0;
  EXPECT_TRUE(RecordUnchanged());
}

TEST_F(EntryPointCall, FinishChangesNothing) {
  EXPECT_EQ(Call(filterSelectorFinish, &record), 0);
  EXPECT_TRUE(RecordUnchanged());
}

TEST_F(EntryPointCall, DataWordIsNeitherReadNorWritten) {
  intptr_t data = intptr_t(0x13572468);
  EXPECT_EQ(Call(filterSelectorPrepare, &record, &data), 0);
  EXPECT_EQ(Call(filterSelectorFinish, &record, &data), 0);
  EXPECT_EQ(data, intptr_t(0x13572468));
  // A host that passes no data word is served the same way.
  EXPECT_EQ(Call(filterSelectorPrepare, &record, nullptr), 0);
  EXPECT_EQ(Call(filterSelectorFinish, &record, nullptr), 0);
}

TEST_F(EntryPointCall, ContinueOutsideStartEmptiesTheRequestRectangles) {
  EXPECT_EQ(Call(filterSelectorContinue, &record), 0);
  // All four members zero: some hosts test only `right` for emptiness.
  const Rect empty{0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&record.inRect, &empty, sizeof(empty)), 0);
  EXPECT_EQ(std::memcmp(&record.outRect, &empty, sizeof(empty)), 0);
  before.inRect = before.outRect = empty;
  EXPECT_TRUE(RecordUnchanged());
}

TEST_F(EntryPointCall, AboutAnswersZeroAndLeavesItsRecordAlone) {
  AboutRecord about{};
  std::memset(&about, 0x3C, sizeof(about));
  about.platformData = &platform;
  const AboutRecord aboutBefore = about;
  // The about box opens and is closed at once, as Enter closes it.
  {
    MessageBoxCatcher catcher(true);
    EXPECT_EQ(Call(filterSelectorAbout, &about), 0);
  }
  EXPECT_EQ(std::memcmp(&about, &aboutBefore, sizeof(about)), 0);
}

}  // namespace
