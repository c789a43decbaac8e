// The about box of the built module, opened through the About selector and closed as a person
// closes it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DialogSession.h"
#include "UserInput.h"

namespace {

struct AboutBox : testing::Test {
  static DialogSession session;
  static void SetUpTestSuite() { session.Open(); }
  static void TearDownTestSuite() { session.Close(); }
  void SetUp() override { ASSERT_NE(session.entry, nullptr); }
};
DialogSession AboutBox::session;

enum class Closing { kClick, kEnter, kEscape };

struct ClosingCase {
  const char* name;
  Closing closing;
};

struct AboutBoxClosing : AboutBox, testing::WithParamInterface<ClosingCase> {};

// An owner of 1024 x 768 whose client area starts at the screen point (4, 30): the box goes a
// third of the way down and centred across, (302, 202), at the picture's size plus its border.
TEST_P(AboutBoxClosing, OpensOverTheOwnerAndCloses) {
  SetWindowPos(session.owner, HWND_TOP, 4, 30, 1024, 768, SWP_NOACTIVATE);
  PlatformData platform{session.owner};
  AboutRecord about{};
  about.platformData = &platform;
  int16_t result = 0x5A5A;
  RECT placed{};
  bool closed = false;
  session.Run([&] { result = session.Call(filterSelectorAbout, &about); },
              [&] {
                HWND box = session.WaitForDialog();
                ASSERT_NE(box, nullptr) << "the about box did not open";
                GetWindowRect(box, &placed);
                switch (GetParam().closing) {
                  case Closing::kClick:
                    ClickAt(CentreOf(box));
                    break;
                  case Closing::kEnter:
                    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == box; }));
                    PressKey(VK_RETURN);
                    break;
                  case Closing::kEscape:
                    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == box; }));
                    PressKey(VK_ESCAPE);
                    break;
                }
                closed = WaitFor([&] { return !IsWindow(box); });
              });
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(placed.left, 302);
  EXPECT_EQ(placed.top, 202);
  EXPECT_EQ(placed.right - placed.left, 427);
  EXPECT_EQ(placed.bottom - placed.top, 252);
}

INSTANTIATE_TEST_SUITE_P(, AboutBoxClosing,
                         testing::Values(ClosingCase{"Click", Closing::kClick},
                                         ClosingCase{"Enter", Closing::kEnter},
                                         ClosingCase{"Escape", Closing::kEscape}),
                         [](const auto& info) { return std::string(info.param.name); });

// An owner narrower than the box: the box starts left of the owner's client area.
TEST_F(AboutBox, NarrowOwnerPlacesTheBoxLeftOfIt) {
  SetWindowPos(session.owner, HWND_TOP, 100, 50, 400, 300, SWP_NOACTIVATE);
  PlatformData platform{session.owner};
  AboutRecord about{};
  about.platformData = &platform;
  RECT placed{};
  session.Run([&] { session.Call(filterSelectorAbout, &about); },
              [&] {
                HWND box = session.WaitForDialog();
                ASSERT_NE(box, nullptr);
                GetWindowRect(box, &placed);
                PostMessageA(box, WM_COMMAND, IDOK, 0);
              });
  EXPECT_EQ(placed.left, 100 - 13);
  EXPECT_EQ(placed.top, 50 + (300 - 252) / 3);
}

// Without an owner (no platform data, or no window in it) the box sits in the middle of the
// screen, at the picture's size plus its border.
TEST_F(AboutBox, WithoutAnOwnerIsCentredOnTheScreen) {
  for (const bool withPlatformData : {true, false}) {
    PlatformData platform{nullptr};
    AboutRecord about{};
    about.platformData = withPlatformData ? &platform : nullptr;
    RECT placed{};
    bool closed = false;
    session.Run([&] { session.Call(filterSelectorAbout, &about); },
                [&] {
                  HWND box = session.WaitForDialog();
                  ASSERT_NE(box, nullptr) << "the about box did not open";
                  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
                  GetWindowRect(box, &placed);
                  ClickAt(CentreOf(box));
                  closed = WaitFor([&] { return !IsWindow(box); });
                });
    EXPECT_TRUE(closed);
    // Twice the box's centre against the screen's size: within a pixel either way.
    EXPECT_LE(std::abs(placed.left + placed.right - GetSystemMetrics(SM_CXSCREEN)), 2)
        << placed.left << " to " << placed.right << ", platform data " << withPlatformData;
    EXPECT_LE(std::abs(placed.top + placed.bottom - GetSystemMetrics(SM_CYSCREEN)), 2)
        << placed.top << " to " << placed.bottom << ", platform data " << withPlatformData;
    EXPECT_EQ(placed.right - placed.left, 427);
    EXPECT_EQ(placed.bottom - placed.top, 252);
  }
}

}  // namespace
