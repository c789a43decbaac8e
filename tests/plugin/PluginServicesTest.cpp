// The entry's process-wide values and the warning boxes, with the host glue linked into the test
// and the built module supplying the strings.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tools/filterhost/MessageBoxes.h"
#include "PluginModule.h"
#include "plugin/PluginEntry.h"

namespace {

HOST_CALLBACK OSErr FakeAdvanceState() { return 0; }
HOST_CALLBACK OSErr FakeDisplayPixels(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) {
  return 0;
}

// Must equal string 16996 of the module, and the text below string 16999, since the boxes are
// compared with them character for character.
const char kNeedsAdvanceState[] =
    "This plug-in requires a host that supplies image data on request (advanceState)";
const char kNeedsDisplayPixels[] =
    "This plug-in requires Adobe Photoshop 2.5.2 or later functionality";

TEST(HostWindow, FollowsTheLatestCallOtherThanAbout) {
  // The two handles differ so that a window left over from the previous call fails the next check.
  PlatformData first{reinterpret_cast<void*>(0x1230)};
  PlatformData second{reinterpret_cast<void*>(0x4560)};
  FilterRecord record{};
  int16_t result = 1;
  record.platformData = &first;
  HandleEntryCall(filterSelectorPrepare, &record, &result);
  EXPECT_EQ(HostWindow(), first.hwnd);
  record.platformData = &second;
  HandleEntryCall(filterSelectorFinish, &record, &result);
  EXPECT_EQ(HostWindow(), second.hwnd);
  // Unsupported selectors still record the platform data.
  record.platformData = &first;
  // The Finish call left second recorded, so finding first afterwards shows that this rejected
  // call replaced it.
  HandleEntryCall(6, &record, &result);
  EXPECT_EQ(result, filterBadParameters);
  EXPECT_EQ(HostWindow(), first.hwnd);
  // About carries an AboutRecord, whose platform data is not recorded.
  AboutRecord about{};
  about.platformData = &second;
  {
    MessageBoxCatcher catcher(true);  // closes the about box, should one open
    HandleEntryCall(filterSelectorAbout, &about, &result);
  }
  // The rejected call left filterBadParameters in result, so a 0 here was written by the About
  // call.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(HostWindow(), first.hwnd);
  // A host without platform data has no window.
  record.platformData = nullptr;
  HandleEntryCall(filterSelectorFinish, &record, &result);
  EXPECT_EQ(HostWindow(), nullptr);
}

// Loads the built module once per suite and hands it to the glue linked into the test, which takes
// its strings from there. Each test gets its own catcher, so boxes never carry over from one test
// to the next.
struct Warnings : testing::Test {
  static HMODULE module;
  MessageBoxCatcher catcher;

  static void SetUpTestSuite() {
    // A full load rather than a data-file mapping, because one test calls the module's exported
    // entry point.
    module = LoadLibraryA(PluginModulePath());
    SetModuleInstance(module);
  }
  static void TearDownTestSuite() {
    // Cleared before the module is freed, so the glue does not keep a handle to an unloaded
    // module.
    SetModuleInstance(nullptr);
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }
  void SetUp() override {
    // The suite setup does not assert, so a failed load is reported here and the test body is
    // skipped.
    ASSERT_NE(module, nullptr) << PluginModulePath() << " does not load";
    ASSERT_EQ(ModuleInstance(), module);
  }
};
HMODULE Warnings::module = nullptr;

// The module's own warning uses its own strings: it stored its instance when it was attached.
TEST_F(Warnings, StartWithoutAdvanceStateWarnsThroughTheModule) {
  if (!WindowsCanOpen()) GTEST_SKIP() << "no display: message boxes cannot open";
  using EntryPoint = void(HOST_CALLBACK*)(int16_t, void*, intptr_t*, int16_t*);
  auto entry =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
  ASSERT_NE(entry, nullptr);
  PlatformData platform{};
  FilterRecord record{};
  record.platformData = &platform;
  int16_t result = 0;
  // The record is zeroed, so advanceState is null, and that is what raises the warning.
  entry(filterSelectorStart, &record, nullptr, &result);
  // Asserted rather than expected, because the next lines index the first box.
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].caption, "Hushgrain");
  EXPECT_EQ(catcher.boxes()[0].text, kNeedsAdvanceState);
}

TEST_F(Warnings, CallbacksThatAreThereShowNothing) {
  // Needs no display, as no box should open.
  EXPECT_TRUE(RequireAdvanceState(FakeAdvanceState));
  EXPECT_TRUE(RequireDisplayPixels(FakeDisplayPixels));
  EXPECT_TRUE(catcher.boxes().empty());
}

struct MissingCallback {
  const char* name;
  // Lambdas without captures convert to this plain pointer, so checks on different callback types
  // fit one table.
  bool (*require)();
  const char* text;
};

void PrintTo(const MissingCallback& entry, std::ostream* out) { *out << entry.name; }

const MissingCallback kMissingCallbacks[] = {
    {"AdvanceState", [] { return RequireAdvanceState(nullptr); }, kNeedsAdvanceState},
    {"DisplayPixels", [] { return RequireDisplayPixels(nullptr); }, kNeedsDisplayPixels},
};

struct MissingCallbackWarning : Warnings, testing::WithParamInterface<MissingCallback> {};

TEST_P(MissingCallbackWarning, ShowsOneBoxWithTheNameAsCaption) {
  if (!WindowsCanOpen()) GTEST_SKIP() << "no display: message boxes cannot open";
  // The box opens inside this call, so the catcher has to close it before the call can return.
  EXPECT_FALSE(GetParam().require());
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].caption, "Hushgrain");
  EXPECT_EQ(catcher.boxes()[0].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(BothCallbacks, MissingCallbackWarning,
                         testing::ValuesIn(kMissingCallbacks),
                         [](const testing::TestParamInfo<MissingCallback>& info) {
                           return std::string(info.param.name);
                         });

// The host's window owns the box, even when another program's window is in front; the
// foreground window only when the host gave none.
TEST_F(Warnings, BoxIsOwnedByTheHostWindowElseByTheForegroundWindow) {
  if (!WindowsCanOpen()) GTEST_SKIP() << "no display: message boxes cannot open";
  auto makeWindow = [](const char* title) {
    // STATIC is a system class and needs no registration; without a parent the window is top-level
    // and can come to the front.
    return CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                           nullptr, nullptr, nullptr, nullptr);
  };
  HWND host = makeWindow("host");
  HWND other = makeWindow("another program");
  ASSERT_NE(host, nullptr);
  ASSERT_NE(other, nullptr);
  // Another program's window in front before each box.
  HWND foreground[3] = {};
  auto show = [&](int i, int16_t id) {
    SetForegroundWindow(other);
    // Windows may refuse to bring a window forward, so the window really in front is noted just
    // before each box and compared with that box's owner.
    foreground[i] = GetForegroundWindow();
    ShowWarningMessage(id);
  };
  PlatformData platform{host};
  FilterRecord record{};
  record.platformData = &platform;
  int16_t result = 0;
  HandleEntryCall(filterSelectorFinish, &record, &result);
  show(0, 2011);
  // Changed in place with no new entry call: the second box must already see the null window, so
  // the glue has to read it through the recorded pointer when the box opens.
  platform.hwnd = nullptr;
  show(1, 2012);
  record.platformData = nullptr;
  HandleEntryCall(filterSelectorFinish, &record, &result);
  show(2, 2013);
  // Both windows go before the assertions, so a failed one cannot leave them open.
  DestroyWindow(other);
  DestroyWindow(host);

  ASSERT_EQ(catcher.boxes().size(), 3u);
  // With the host window itself in front, the owner check below could not tell the two rules
  // apart.
  EXPECT_NE(foreground[0], host);
  EXPECT_EQ(catcher.boxes()[0].owner, host);
  EXPECT_EQ(catcher.boxes()[1].owner, foreground[1]);
  EXPECT_EQ(catcher.boxes()[2].owner, foreground[2]);
  EXPECT_EQ(catcher.boxes()[0].text,
            "This plug-in encountered incompatible parameters. \rThese parameters were created by "
            "a different plug-in.");
}

}  // namespace
