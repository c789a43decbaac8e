// The parameter dialog of the built module, opened by the Start step of a host that asks for it,
// and used as a person uses it: keys and mouse through SendInput, state read back from the
// controls, from what the host was asked to draw, and from what the plug-in stored.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../driver/FakeHost.h"
#include "DialogSession.h"
#include "UserInput.h"
#include "engine_host/EngineStrips.h"
#include "host/PluginServices.h"
#include "params_win/ParameterFiles.h"
#include "params/ParameterRecord.h"

namespace {

constexpr int kCancel = 2, kLoad = 3, kSave = 4, kPreviewWindow = 5, kPreview = 6;
constexpr int kSizeSlider = 100, kReductionSlider = 101, kMidTonesSlider = 102,
              kColorsSlider = 103;
constexpr int kSizeBox = 104, kReductionBox = 105, kColorsBox = 107;

using Drawing = FakeHost::Drawing;

FilterSettings Settings(int32_t size, int32_t reduction, int32_t midTones, int32_t colors) {
  return FilterSettings{{size, reduction, midTones, colors}};
}

// The engine run over the proxy that the plug-in had in place when it drew: what the filtered
// preview must show, byte for byte.
std::vector<uint8_t> FilteredProxy(const Drawing& drawing, const FilterSettings& settings) {
  const int32_t planes = 3;
  FilterRecord record{};
  record.planes = planes;
  record.inRect = drawing.inRect;
  record.inRowBytes = drawing.inRowBytes;
  std::vector<uint8_t> input = drawing.input;
  record.inData = input.data();
  record.outRect = Rect{0, 0, int16_t(drawing.inRect.bottom - 11), int16_t(drawing.inRect.right - 11)};
  record.filterRect = record.outRect;
  const int32_t pw = record.outRect.right, ph = record.outRect.bottom;
  std::vector<uint8_t> output(size_t(pw) * ph * planes);
  record.outData = output.data();
  record.outRowBytes = pw * planes;
  record.inLoPlane = record.outLoPlane = 0;
  record.inHiPlane = record.outHiPlane = planes - 1;
  record.depth = 8;
  record.inputRate = drawing.inputRate;
  FilterEngine engine{};
  std::vector<uint8_t> working(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, working.data());
  PrepareFilter(engine, settings, record, record.outRect);
  FilterPreviewRect(engine, record);
  return output;
}

// The proxy itself, out of the padded input: what the unfiltered preview must show.
std::vector<uint8_t> UnfilteredProxy(const Drawing& drawing) {
  const int32_t pw = drawing.inRect.right - 11, ph = drawing.inRect.bottom - 11;
  std::vector<uint8_t> proxy;
  for (int32_t y = 0; y < ph; ++y) {
    const uint8_t* row = drawing.input.data() + size_t(y + 10) * drawing.inRowBytes + 10 * 3;
    proxy.insert(proxy.end(), row, row + pw * 3);
  }
  return proxy;
}

bool Same(const FilterSettings& a, const FilterSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct ParameterDialog : testing::Test {
  static DialogSession session;
  static void SetUpTestSuite() {
    session.Open();
    EXPECT_TRUE(CountModuleSounds(session.module)) << "the module's sound imports are not found";
    // The test's own copy of the parameter files finds the file's name in the module's strings.
    SetModuleInstance(session.module);
  }
  static void TearDownTestSuite() { session.Close(); }

  FakeHost host;
  HWND dialog = nullptr;
  int16_t startResult = 0x5A5A;
  FilterSettings opening = Settings(5, 30, 10, 20);

  void SetUp() override {
    ASSERT_NE(session.entry, nullptr);
    SetWindowPos(session.owner, HWND_TOP, 0, 0, 1024, 768, SWP_NOACTIVATE);
    UseImage(400, 300);
  }
  void TearDown() override { TearDownFakeHost(host); }

  void UseImage(int32_t width, int32_t height, int32_t depth = 8) {
    TearDownFakeHost(host);
    host = FakeHost{};
    SetUpFakeHost(host, NoisyImage(width, height, 3, depth),
                  Rect{0, 0, int16_t(height), int16_t(width)}, true);
    OfferDisplayPixels(host);
    host.platform.hwnd = session.owner;
  }

  // Parameters, with the block then holding `opening` and asking for the dialog; Prepare; then
  // Start with the dialog driven by `drive`.
  void RunDialog(const std::function<void()>& drive) {
    ASSERT_EQ(session.Call(filterSelectorParameters, &host.record), 0);
    ParameterBlock* block = BlockOf(host);
    ASSERT_NE(block, nullptr);
    block->set.settings = opening;
    block->set.showDialog = 1;
    ASSERT_EQ(session.Call(filterSelectorPrepare, &host.record), 0);
    session.Run(
        [&] {
          startResult = session.Call(filterSelectorStart, &host.record);
          // A host keeps what the filter wrote only when Start succeeded.
          if (startResult == 0) FinishWriteBack(host);
        },
        [&] {
          dialog = session.WaitForDialog(
              [](HWND window) { return GetDlgItem(window, kSizeSlider) != nullptr; });
          ASSERT_NE(dialog, nullptr) << "the parameter dialog did not open";
          ASSERT_TRUE(WaitFor([&] { return DrawingCount() > 0; })) << "no preview was drawn";
          ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }));
          drive();
        });
  }

  // State of the open dialog, read from the driver's thread.
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  std::string Text(int id) const { return WindowText(Item(id)); }
  int32_t SliderPos(int id) const { return int32_t(SendMessageA(Item(id), TBM_GETPOS, 0, 0)); }
  bool Ticked() const { return SendMessageA(Item(kPreview), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  DWORD Selection(int id) const {
    return DWORD(SendMessageA(Item(id), EM_GETSEL, 0, 0));
  }
  size_t DrawingCount() const {
    size_t count = 0;
    session.OnHost([&] { count = host.drawings.size(); });
    return count;
  }
  Drawing LastDrawing() const {
    Drawing drawing{};
    session.OnHost([&] { drawing = host.drawings.back(); });
    return drawing;
  }
  // Waits for a drawing after the first `count` ones.
  bool WaitForDrawingAfter(size_t count) const {
    return WaitFor([&] { return DrawingCount() > count; });
  }

  void ExpectControls(const FilterSettings& settings) const {
    const int sliders[] = {kSizeSlider, kReductionSlider, kMidTonesSlider, kColorsSlider};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(SliderPos(sliders[k]), settings.value[k]) << "slider " << sliders[k];
      EXPECT_EQ(Text(sliders[k] + 4), std::to_string(settings.value[k])) << "box " << sliders[k] + 4;
    }
  }
  void ExpectFilteredPreview(const Drawing& drawing, const FilterSettings& settings) const {
    EXPECT_EQ(drawing.map.baseAddr != nullptr, true);
    EXPECT_EQ(drawing.map.bounds.top, 0);
    EXPECT_EQ(drawing.map.bounds.left, 0);
    EXPECT_TRUE(drawing.pixels == FilteredProxy(drawing, settings))
        << "the preview is not the proxy filtered with " << settings.value[0] << ", "
        << settings.value[1] << ", " << settings.value[2] << ", " << settings.value[3];
  }
  // Waits until the last drawing shows the proxy filtered with `settings`.
  bool WaitForPreviewOf(const FilterSettings& settings) const {
    return WaitFor([&] {
      const Drawing drawing = LastDrawing();
      return drawing.map.bounds.top == 0 && drawing.pixels == FilteredProxy(drawing, settings);
    });
  }

  // Holds Alt (and Shift) and moves the mouse over the dialog until the label follows.
  bool WaitForLabel(const char* label) const {
    RECT r{};
    GetWindowRect(dialog, &r);
    int step = 0;
    return WaitFor([&] {
      MoveMouse(POINT{r.left + 30 + (step++ % 5), r.bottom - 20});
      return Text(kCancel) == label;
    });
  }

  ParameterBlock StoredBlock() { return *BlockOf(host); }
};
DialogSession ParameterDialog::session;

TEST_F(ParameterDialog, OpensWithTheSizeBoxFocusedAndTheFilteredPreviewCentred) {
  RunDialog([&] {
    EXPECT_EQ(FocusOf(session.hostThread), Item(kSizeBox));
    EXPECT_EQ(Selection(kSizeBox), DWORD(MAKELONG(0, 1)));
    EXPECT_TRUE(Ticked());
    EXPECT_EQ(Text(kCancel), "Cancel");
    ExpectControls(opening);

    const Drawing drawing = LastDrawing();
    ExpectFilteredPreview(drawing, opening);
    EXPECT_EQ(drawing.map.version, 1);
    EXPECT_EQ(drawing.map.imageMode, plugInModeRGBColor);
    EXPECT_EQ(drawing.map.colBytes, 3);
    EXPECT_TRUE(drawing.hadContext);
    // The device context stands in the record's platform data while the host draws.
    EXPECT_NE(drawing.platformDataDuringCall, &host.platform);
    EXPECT_EQ(host.record.platformData, &host.platform);
    // Centred in the window, whose client area starts inside its one-pixel border.
    RECT window{};
    GetWindowRect(Item(kPreviewWindow), &window);
    const int32_t pw = drawing.source.right - drawing.source.left;
    const int32_t ph = drawing.source.bottom - drawing.source.top;
    EXPECT_EQ(drawing.row, -1 + (window.bottom - window.top - ph) / 2);
    EXPECT_EQ(drawing.column, -1 + (window.right - window.left - pw) / 2);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
  EXPECT_TRUE(host.output.samples == host.image.samples) << "a cancelled dialog wrote output";
  EXPECT_EQ(StoredBlock().set.showDialog, 1);
  EXPECT_TRUE(Same(StoredBlock().set.settings, opening));
}

TEST_F(ParameterDialog, ASmallFilterAreaSitsCentredWithGreyOnAllSides) {
  UseImage(60, 40);
  RunDialog([&] {
    const Drawing drawing = LastDrawing();
    EXPECT_EQ(drawing.source.right - drawing.source.left, 60);
    EXPECT_EQ(drawing.source.bottom - drawing.source.top, 40);
    ExpectFilteredPreview(drawing, opening);
    RECT window{};
    GetWindowRect(Item(kPreviewWindow), &window);
    const int32_t w = window.right - window.left, h = window.bottom - window.top;
    EXPECT_EQ(drawing.row, -1 + (h - 40) / 2);
    EXPECT_EQ(drawing.column, -1 + (w - 60) / 2);
    EXPECT_GT(drawing.row, 0);
    EXPECT_GT(drawing.column, 0);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

// The preview of a 16-bit image is its 8-bit proxy, given to the host as an RGB map.
TEST_F(ParameterDialog, A16BitImageIsShownFromItsEightBitProxyInRgbMode) {
  UseImage(400, 300, 16);
  RunDialog([&] {
    const Drawing drawing = LastDrawing();
    EXPECT_EQ(host.record.imageMode, plugInModeRGB48);
    EXPECT_EQ(drawing.map.imageMode, plugInModeRGBColor);
    ExpectFilteredPreview(drawing, opening);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
  EXPECT_EQ(host.record.depth, 16);
}

// A filter area much larger than the preview comes from the host's copy at a reduced rate.
TEST_F(ParameterDialog, ALargeImageIsShownFromTheHostsReducedCopy) {
  UseImage(1500, 1000);
  RunDialog([&] {
    const Drawing drawing = LastDrawing();
    EXPECT_GT(drawing.inputRate, kFixedOne);
    ExpectFilteredPreview(drawing, opening);
    TypeText("9");
    EXPECT_TRUE(WaitForPreviewOf(Settings(9, 30, 10, 20)));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

TEST_F(ParameterDialog, AltAndShiftTurnCancelIntoResetAndDefault) {
  RunDialog([&] {
    KeyDown(VK_MENU);
    EXPECT_TRUE(WaitForLabel("Reset"));
    KeyDown(VK_SHIFT);
    EXPECT_TRUE(WaitForLabel("Default"));
    KeyUp(VK_SHIFT);
    EXPECT_TRUE(WaitForLabel("Reset"));
    KeyUp(VK_MENU);
    EXPECT_TRUE(WaitForLabel("Cancel"));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

TEST_F(ParameterDialog, DefaultSetsTheFactoryValuesAndResetTheOpeningOnes) {
  opening = Settings(7, 55, 30, 40);
  RunDialog([&] {
    KeyDown(VK_MENU);
    KeyDown(VK_SHIFT);
    ASSERT_TRUE(WaitForLabel("Default"));
    // The keys stay down until the click has acted: the button reads them as it takes the click.
    ClickThroughTheServerAt(CentreOf(Item(kCancel)));
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kReductionSlider) == 20; }));
    KeyUp(VK_SHIFT);
    KeyUp(VK_MENU);
    const FilterSettings defaults = Settings(4, 20, 0, 0);
    ExpectControls(defaults);
    EXPECT_TRUE(WaitForPreviewOf(defaults));
    EXPECT_TRUE(IsWindowVisible(dialog));

    KeyDown(VK_MENU);
    ASSERT_TRUE(WaitForLabel("Reset"));
    ClickThroughTheServerAt(CentreOf(Item(kCancel)));
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kReductionSlider) == 55; }));
    KeyUp(VK_MENU);
    ExpectControls(opening);
    EXPECT_TRUE(WaitForPreviewOf(opening));
    EXPECT_TRUE(WaitForLabel("Cancel"));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

TEST_F(ParameterDialog, OkFiltersWithTheDialogsValuesAndStoresThem) {
  RunDialog([&] {
    TypeText("6");  // replaces the selected Size
    PressKey(VK_TAB);
    TypeText("45");
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kReductionSlider) == 45; }));
    PressKey(VK_RETURN);
  });
  ASSERT_EQ(startResult, 0);
  const FilterSettings confirmed = Settings(6, 45, 10, 20);
  const ParameterBlock stored = StoredBlock();
  EXPECT_EQ(stored.set.showDialog, 0);
  EXPECT_TRUE(Same(stored.set.settings, confirmed));
  ParameterBlock lastUsed{};
  ASSERT_EQ(ReadLastUsedSettings(lastUsed), 0);
  EXPECT_TRUE(Same(lastUsed.set.settings, confirmed));

  // The same image filtered again without the dialog, with the stored block: the same pixels.
  const std::vector<uint16_t> filtered = host.output.samples;
  EXPECT_FALSE(filtered == host.image.samples);
  FakeHost again;
  SetUpFakeHost(again, host.image, host.record.filterRect, true);
  again.platform.hwnd = session.owner;
  OfferDisplayPixels(again);
  ASSERT_EQ(session.Call(filterSelectorParameters, &again.record), 0);
  *BlockOf(again) = stored;
  ASSERT_EQ(session.Call(filterSelectorStart, &again.record), 0);
  FinishWriteBack(again);
  EXPECT_TRUE(again.output.samples == filtered);
  TearDownFakeHost(again);
}

TEST_F(ParameterDialog, OkWithAnOutOfRangeBoxCorrectsItAndStaysOpen) {
  RunDialog([&] {
    TypeText("8");
    PressKey(VK_TAB);
    TypeText("150");
    // While typing, the slider and the setting take the nearer limit and the text stays.
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kReductionSlider) == 100; }));
    EXPECT_EQ(Text(kReductionBox), "150");
    const LONG beeps = ModuleSounds().messageBeeps;
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return Text(kReductionBox) == "100"; }));
    EXPECT_EQ(ModuleSounds().messageBeeps, beeps + 1);
    EXPECT_EQ(ModuleSounds().lastMessageBeep, LONG(MB_ICONEXCLAMATION));
    EXPECT_EQ(FocusOf(session.hostThread), Item(kReductionBox));
    EXPECT_EQ(Selection(kReductionBox), DWORD(MAKELONG(0, 3)));
    EXPECT_TRUE(IsWindowVisible(dialog));
    PressKey(VK_RETURN);
  });
  ASSERT_EQ(startResult, 0);
  const FilterSettings confirmed = Settings(8, 100, 10, 20);
  EXPECT_TRUE(Same(StoredBlock().set.settings, confirmed));
}

TEST_F(ParameterDialog, OkWithAnEmptySizeBoxWritesTheLowerLimit) {
  RunDialog([&] {
    PressKey(VK_DELETE);
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kSizeSlider) == 1; }));
    EXPECT_EQ(Text(kSizeBox), "");
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return Text(kSizeBox) == "1"; }));
    EXPECT_EQ(FocusOf(session.hostThread), Item(kSizeBox));
    EXPECT_TRUE(IsWindowVisible(dialog));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

// What typing into one box does to its slider, its text and the preview.
struct TypingCase {
  const char* name;
  int tabs;    // from the Size box
  bool home;   // typed before the box's text rather than over it
  const char* typed;
  const char* text;
  int32_t slider;
  bool recomputed;
};

struct ParameterDialogTyping : ParameterDialog, testing::WithParamInterface<TypingCase> {};

TEST_P(ParameterDialogTyping, SetsTheSliderAndKeepsTheText) {
  const TypingCase& c = GetParam();
  opening = Settings(7, 30, 10, 20);
  RunDialog([&] {
    const int box = kSizeBox + c.tabs;
    for (int i = 0; i < c.tabs; ++i) PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return FocusOf(session.hostThread) == Item(box); }));
    const size_t before = DrawingCount();
    if (c.home) PressKey(VK_HOME);
    TypeText(c.typed);
    ASSERT_TRUE(WaitFor([&] { return Text(box) == c.text; }));
    EXPECT_TRUE(WaitFor([&] { return SliderPos(box - 4) == c.slider; }));
    if (c.recomputed) {
      FilterSettings expected = opening;
      expected.value[box - kSizeBox] = c.slider;
      EXPECT_TRUE(WaitForDrawingAfter(before));
      EXPECT_TRUE(WaitForPreviewOf(expected));
    } else {
      EXPECT_FALSE(GetUpdateRect(Item(kPreviewWindow), nullptr, FALSE));
      EXPECT_EQ(DrawingCount(), before);
    }
    EXPECT_EQ(Text(box), c.text);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , ParameterDialogTyping,
    testing::Values(TypingCase{"ReductionAboveItsRange", 1, false, "150", "150", 100, true},
                    TypingCase{"MidTonesBelowItsRange", 2, false, "-5", "-5", 0, true},
                    TypingCase{"SizeWithALeadingZeroAtItsValue", 0, true, "0", "07", 7, false},
                    TypingCase{"ColorsInRange", 3, false, "64", "64", 64, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A drag of the Size thumb: the box follows, and the preview is drawn during the drag.
TEST_F(ParameterDialog, DraggingTheSizeThumbUpdatesTheBoxAndThePreviewAsItMoves) {
  opening = Settings(2, 30, 10, 20);
  RunDialog([&] {
    HWND slider = Item(kSizeSlider);
    // The thumb's centre on the screen, and how far it moves from one value to the next.
    const auto thumbCentre = [&] {
      RECT thumb{};
      SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
      MapWindowPoints(slider, nullptr, reinterpret_cast<POINT*>(&thumb), 2);
      return POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    };
    RECT channel{}, thumb{};
    SendMessageA(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const LRESULT range =
        SendMessageA(slider, TBM_GETRANGEMAX, 0, 0) - SendMessageA(slider, TBM_GETRANGEMIN, 0, 0);
    const LONG step = (channel.right - channel.left - (thumb.right - thumb.left)) / LONG(range);
    POINT at = thumbCentre();
    const size_t before = DrawingCount();
    MoveMouse(at);
    LeftButtonDown();
    // Each move to where the next value's thumb goes, once the dialog has taken the last one:
    // moves it had not taken yet would be taken as one, past more than one value.
    for (int32_t value = 3; value <= 7; ++value) {
      at.x = thumbCentre().x + step;
      MoveMouse(at);
      EXPECT_TRUE(WaitFor([&] { return SliderPos(kSizeSlider) == value; })) << value;
      EXPECT_TRUE(WaitFor([&] { return Text(kSizeBox) == std::to_string(value); })) << value;
    }
    EXPECT_EQ(SliderPos(kSizeSlider), 7);
    EXPECT_TRUE(WaitFor([&] { return Text(kSizeBox) == "7"; }));
    // Drawn while the button is still down, with each value it passed (the box is written
    // before the drawing).
    EXPECT_TRUE(WaitForPreviewOf(Settings(7, 30, 10, 20)));
    EXPECT_GE(DrawingCount(), before + 5);
    LeftButtonUp();
    PressKey(VK_RETURN);
  });
  ASSERT_EQ(startResult, 0);
  EXPECT_EQ(StoredBlock().set.settings.value[0], 7);
}

// The arrow keys on a focused slider apply its new value as a drag does.
TEST_F(ParameterDialog, TheArrowKeyOnAFocusedSliderAppliesItsValue) {
  RunDialog([&] {
    KeyDown(VK_SHIFT);
    PressKey(VK_TAB);  // back from the Size box to the Colors slider
    KeyUp(VK_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return FocusOf(session.hostThread) == Item(kColorsSlider); }));
    PressKey(VK_RIGHT);
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kColorsSlider) == 21; }));
    EXPECT_TRUE(WaitFor([&] { return Text(kColorsBox) == "21"; }));
    EXPECT_TRUE(WaitForPreviewOf(Settings(5, 30, 10, 21)));
    PressKey(VK_RETURN);
  });
  ASSERT_EQ(startResult, 0);
  EXPECT_EQ(StoredBlock().set.settings.value[3], 21);
}

TEST_F(ParameterDialog, UntickingPreviewShowsTheUnfilteredProxyInTheSamePlace) {
  RunDialog([&] {
    const Drawing filtered = LastDrawing();
    size_t before = DrawingCount();
    ClickAt(CentreOf(Item(kPreview)));
    ASSERT_TRUE(WaitFor([&] { return !Ticked(); }));
    ASSERT_TRUE(WaitForDrawingAfter(before));
    const Drawing unfiltered = LastDrawing();
    // The padded proxy, its centre drawn: the proxy itself, where the filtered one was.
    EXPECT_EQ(unfiltered.map.bounds.top, -10);
    EXPECT_EQ(unfiltered.map.bounds.left, -10);
    EXPECT_EQ(unfiltered.source.top, 0);
    EXPECT_EQ(unfiltered.source.left, 0);
    EXPECT_EQ(unfiltered.source.bottom, filtered.source.bottom);
    EXPECT_EQ(unfiltered.source.right, filtered.source.right);
    EXPECT_EQ(unfiltered.row, filtered.row);
    EXPECT_EQ(unfiltered.column, filtered.column);
    EXPECT_TRUE(unfiltered.pixels == UnfilteredProxy(unfiltered));
    EXPECT_FALSE(unfiltered.pixels == filtered.pixels);

    before = DrawingCount();
    PressKey(VK_SPACE);  // the box has the focus now; a second click would be a double click
    ASSERT_TRUE(WaitFor([&] { return Ticked(); }));
    ASSERT_TRUE(WaitForDrawingAfter(before));
    ExpectFilteredPreview(LastDrawing(), opening);
    EXPECT_TRUE(LastDrawing().pixels == filtered.pixels);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

// The crosshair over the image, with the mouse captured; the arrow and no capture over the grey.
TEST_F(ParameterDialog, TheCursorIsACrosshairOverTheImageOnly) {
  UseImage(60, 40);
  RunDialog([&] {
    HWND preview = Item(kPreviewWindow);
    const POINT centre = CentreOf(preview);
    RECT outer{};
    GetWindowRect(preview, &outer);
    const POINT grey{outer.left + 10, outer.top + 10};
    auto capture = [&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      GetGUIThreadInfo(session.hostThread, &info);
      return info.hwndCapture;
    };
    auto cursor = [] {
      CURSORINFO info{};
      info.cbSize = sizeof(info);
      GetCursorInfo(&info);
      return info.hCursor;
    };
    HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS), arrow = LoadCursorA(nullptr, IDC_ARROW);
    MoveMouse(centre);
    MoveMouse(POINT{centre.x + 1, centre.y});
    EXPECT_TRUE(WaitFor([&] { return capture() == preview && cursor() == cross; }));
    // Onto the grey inside the window: the capture goes at that move.
    MoveMouse(grey);
    EXPECT_TRUE(WaitFor([&] { return capture() == nullptr && cursor() == arrow; }));
    // A click released over the grey keeps the arrow and beeps, 880 Hz for 100 ms; over the
    // image, the crosshair and no sound.
    const LONG beeps = ModuleSounds().beeps;
    LeftButtonDown();
    LeftButtonUp();
    EXPECT_TRUE(WaitFor([&] { return ModuleSounds().beeps == beeps + 1; }));
    EXPECT_EQ(ModuleSounds().lastFrequency, 880);
    EXPECT_EQ(ModuleSounds().lastDuration, 100);
    EXPECT_TRUE(WaitFor([&] { return cursor() == arrow; }));
    ClickAt(centre);
    EXPECT_TRUE(WaitFor([&] { return cursor() == cross; }));
    EXPECT_EQ(ModuleSounds().beeps, beeps + 1);
    ExpectControls(opening);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

// The file dialogs of Load... and Save..., and the message a foreign file gets.
struct ParameterDialogFiles : ParameterDialog {
  std::string path;
  void SetUp() override {
    ParameterDialog::SetUp();
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof(folder), folder);
    path = std::string(folder) + "dialog-test.prm";
    DeleteFileA(path.c_str());
  }
  void TearDown() override {
    DeleteFileA(path.c_str());
    ParameterDialog::TearDown();
  }
  // Waits for a dialog other than the parameter dialog: a file dialog or a message box.
  HWND WaitForOtherDialog() const {
    return session.WaitForDialog([&](HWND window) { return window != dialog; });
  }
  // Types the path into the file dialog's focused name box and confirms with Enter.
  void ChooseFile(HWND fileDialog) const {
    ASSERT_NE(fileDialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == fileDialog; }));
    HWND name = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (name = FocusOf(session.hostThread)) != nullptr; }));
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PressKey(VK_RETURN);
  }
};

// Load... and Save... open their file dialogs owned by the parameter dialog, which is disabled
// until the file dialog closes: it cannot be cancelled, or saved from, behind it.
struct FileButtonCase {
  const char* name;
  int button;
};

void PrintTo(const FileButtonCase& c, std::ostream* os) { *os << c.name; }

struct ParameterDialogFileOwner : ParameterDialogFiles,
                                  testing::WithParamInterface<FileButtonCase> {};

TEST_P(ParameterDialogFileOwner, TheFileDialogIsModalToTheParameterDialog) {
  HWND owner = nullptr;
  bool disabledWhileOpen = false, enabledAfter = false, stillOpen = false;
  RunDialog([&] {
    ClickAt(CentreOf(Item(GetParam().button)));
    HWND fileDialog = WaitForOtherDialog();
    ASSERT_NE(fileDialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == fileDialog; }));
    owner = GetWindow(fileDialog, GW_OWNER);
    disabledWhileOpen = !IsWindowEnabled(dialog);
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(fileDialog); }));
    enabledAfter = WaitFor([&] { return IsWindowEnabled(dialog) != FALSE; });
    stillOpen = IsWindow(dialog) != FALSE;
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(owner, dialog);
  EXPECT_TRUE(disabledWhileOpen);
  EXPECT_TRUE(enabledAfter);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(startResult, 1);
}

INSTANTIATE_TEST_SUITE_P(, ParameterDialogFileOwner,
                         testing::Values(FileButtonCase{"Load", kLoad},
                                         FileButtonCase{"Save", kSave}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterDialogFiles, LoadCancelledRefreshesFromTheUnchangedSettings) {
  RunDialog([&] {
    const size_t before = DrawingCount();
    ClickAt(CentreOf(Item(kLoad)));
    HWND fileDialog = WaitForOtherDialog();
    ASSERT_NE(fileDialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == fileDialog; }));
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(fileDialog); }));
    EXPECT_TRUE(WaitForDrawingAfter(before));
    ExpectControls(opening);
    EXPECT_TRUE(WaitForPreviewOf(opening));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

TEST_F(ParameterDialogFiles, LoadOfAForeignFileShowsMessage2011AndChangesNothing) {
  // A whole record whose signature names another plug-in.
  uint8_t record[300] = {'X', 'Y', 'Z', 'W', 'P', 'r', 'm', 's', 0, 0, 0, 3};
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(record, 1, sizeof(record), file);
  std::fclose(file);
  std::string message;
  RunDialog([&] {
    ClickAt(CentreOf(Item(kLoad)));
    HWND fileDialog = WaitForOtherDialog();
    ChooseFile(fileDialog);
    HWND box = session.WaitForDialog([&](HWND window) {
      return window != dialog && window != fileDialog && GetDlgItem(window, 0xFFFF) != nullptr;
    });
    ASSERT_NE(box, nullptr) << "no message";
    message = WindowText(GetDlgItem(box, 0xFFFF));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    ExpectControls(opening);
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(message,
            "This plug-in encountered incompatible parameters. \rThese parameters were created "
            "by a different plug-in.");
  EXPECT_EQ(startResult, 1);
}

TEST_F(ParameterDialogFiles, SaveThenLoadBringsTheSavedValuesBack) {
  RunDialog([&] {
    ClickAt(CentreOf(Item(kSave)));
    ChooseFile(WaitForOtherDialog());
    ASSERT_TRUE(WaitFor([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }));
    ClickAt(CentreOf(Item(kSizeBox)));
    ASSERT_TRUE(WaitFor([&] { return FocusOf(session.hostThread) == Item(kSizeBox); }));
    PressKey(VK_END);
    PressKey(VK_BACK);
    TypeText("9");
    ASSERT_TRUE(WaitFor([&] { return SliderPos(kSizeSlider) == 9; }));
    ClickAt(CentreOf(Item(kLoad)));
    ChooseFile(WaitForOtherDialog());
    EXPECT_TRUE(WaitFor([&] { return SliderPos(kSizeSlider) == 5; }));
    ExpectControls(opening);
    EXPECT_TRUE(WaitForPreviewOf(opening));
    PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(startResult, 1);
}

}  // namespace
