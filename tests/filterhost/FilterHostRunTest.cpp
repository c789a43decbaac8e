// filterhost.exe driven as a user drives it, with the test modules: info on good, malformed and
// missing PiPLs, runs through advanceState and Continue, the options that withhold or fail host
// services, and no output file after a failed run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Version.h"
#include "tools/filterhost/HostOptions.h"
#include "tools/imageio/ImageIO.h"
#include "tests/wine/StartProcess.h"

namespace {

// filterhost runs modules of its own machine only, and calls the entry that its code property
// names.
#if defined(__x86_64__)
constexpr const char* kCodeProperty = "8664";
constexpr uint16_t kOtherMachine = IMAGE_FILE_MACHINE_I386;
constexpr const char* kOwnMachineName = "64-bit x86-64";
constexpr const char* kOtherMachineName = "32-bit x86";
#else
constexpr const char* kCodeProperty = "wx86";
constexpr uint16_t kOtherMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr const char* kOwnMachineName = "32-bit x86";
constexpr const char* kOtherMachineName = "64-bit x86-64";
#endif

// Build paths are Unix paths; Wine maps / to drive Z:.
std::string WinePath(const char* path) {
  std::string result = path[0] == '/' ? std::string("Z:") + path : std::string(path);
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

std::string ReadText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct HostResult {
  DWORD status = 0;
  std::string out;
  std::string err;
};

// Runs filterhost with the arguments and TESTFILTER set to `behaviour`.
HostResult RunHost(const std::string& name, const std::vector<std::string>& args,
                   const std::string& behaviour = "") {
  SetEnvironmentVariableA("TESTFILTER", behaviour.c_str());
  std::string command = "\"" + WinePath(FILTERHOST_EXE) + "\"";
  for (const std::string& arg : args) command += " \"" + arg + "\"";
  // Files of this call's own: a helper process that Wine started for an earlier run may still
  // hold that run's files for a moment, and a reused name would then read the earlier output.
  static int calls = 0;
  const std::string base = name + "." + std::to_string(++calls);
  const std::string outPath = base + ".stdout", errPath = base + ".stderr";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  HostResult result;
  if (StartProcess(command, true, &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      ADD_FAILURE() << "filterhost did not finish: " << command;
    }
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << command;
    result.status = 0xFFFF;
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ImageFile MakeImage(int32_t width, int32_t height, int32_t channels, int32_t depth) {
  ImageFile image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.depth = depth;
  image.samples.resize(size_t(width) * height * channels);
  uint32_t state = 99u;
  for (uint16_t& sample : image.samples) {
    state = state * 1103515245u + 12345u;
    sample = uint16_t((state >> 8) % (depth == 8 ? 256u : 65536u));
  }
  return image;
}

// The name of the current test, for the files it writes.
std::string TestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// What the host's inversion through the test filter gives for a file sample.
uint16_t Inverted(uint16_t v, int32_t depth) {
  if (depth == 8) return uint16_t(255 - v);
  return FileSampleFromHost16(32768u - HostSampleFromFile16(v));
}

TEST(FilterHostInfo, PrintsTheTestFiltersPipl) {
  const HostResult r = RunHost(TestName(), {"info", WinePath(TEST_FILTER_MODULE)});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_TRUE(Contains(r.out, "PiPL 16000")) << r.out;
  EXPECT_TRUE(Contains(r.out, "kind: '8BFM' (filter)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "name: \"Test filter\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "category: \"Tests\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "entry point (wx86): FilterEntry")) << r.out;
  EXPECT_TRUE(Contains(r.out, "entry point (8664): FilterEntry")) << r.out;
  EXPECT_TRUE(Contains(r.out, "modes: 0x1010 (RGB, RGB48)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "(source not copied)")) << r.out;
}

TEST(FilterHostInfo, RefusesMalformedAndMissingPipls) {
  HostResult r = RunHost(TestName() + "_bad", {"info", WinePath(BAD_PIPL_MODULE)});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "malformed")) << r.err;
  EXPECT_TRUE(Contains(r.err, "exceeds")) << r.err;
  r = RunHost(TestName() + "_none", {"info", WinePath(NO_PIPL_MODULE)});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "no PiPL")) << r.err;
  r = RunHost(TestName() + "_missing", {"info", "no-such-module.8bf"});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "cannot load")) << r.err;
}

TEST(FilterHostInfo, PrintsTheRealModulesPipl) {
  if (!FileExists(WinePath(HUSHGRAIN_MODULE))) GTEST_SKIP() << "Hushgrain.8bf is not built";
  const HostResult r = RunHost(TestName(), {"info", WinePath(HUSHGRAIN_MODULE)});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_TRUE(Contains(r.out, "name: \"Hushgrain...\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "category: \"Velmora\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, std::string("entry point (") + kCodeProperty + "): ENTRYPOINT"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "version: 4.0")) << r.out;
  EXPECT_TRUE(Contains(r.out, "modes: 0x1010 (RGB, RGB48)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "enable: \"in ( PSHOP_ImageMode, RGBMode, RGB48Mode )\"")) << r.out;
}

// --pipl-unrounded steps by each stored length as it is: the test filter's lengths leave out the
// padding (its catg is 6 bytes, padded to 8) and misplace what follows; Hushgrain's count it.
TEST(FilterHostInfo, UnroundedSteppingNeedsLengthsThatCountThePadding) {
  const HostResult r =
      RunHost(TestName(), {"info", WinePath(TEST_FILTER_MODULE), "--pipl-unrounded"});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "property 'catg' at byte 50 has length 6, not a multiple of 4"))
      << r.err;
  if (!FileExists(WinePath(HUSHGRAIN_MODULE))) GTEST_SKIP() << "Hushgrain.8bf is not built";
  const HostResult real =
      RunHost(TestName() + "_real", {"info", WinePath(HUSHGRAIN_MODULE), "--pipl-unrounded"});
  EXPECT_EQ(real.status, 0u) << real.err;
  EXPECT_TRUE(Contains(real.out, std::string("entry point (") + kCodeProperty + "): ENTRYPOINT"))
      << real.out;
  EXPECT_TRUE(Contains(real.out, "'8BIM' 'catg' id 0, 12 bytes")) << real.out;
}

// `about` calls the entry point that the code property of filterhost's own machine names:
// Hushgrain's PiPL names only that one, wx86 in the 32-bit module and 8664 in the 64-bit one.
TEST(FilterHostAbout, CallsTheEntryPointOfItsOwnMachine) {
  if (!FileExists(WinePath(HUSHGRAIN_MODULE))) GTEST_SKIP() << "Hushgrain.8bf is not built";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the about box needs an X display (xvfb-run)";
  const HostResult r =
      RunHost(TestName(), {"about", WinePath(HUSHGRAIN_MODULE), "--confirm-dialogs"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_TRUE(Contains(r.out, "confirmed: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "About: 0 (noErr)")) << r.out;
}

struct InvertCase {
  const char* name;
  int32_t width, height, channels, depth;
  std::string rect;  // empty: the whole image
  std::string behaviour;
  const char* extension;
};

void PrintTo(const InvertCase& c, std::ostream* os) { *os << c.name; }

class FilterHostInvert : public testing::TestWithParam<InvertCase> {};

// The whole run: the test filter inverts the filter rectangle, strip by strip; what lies
// outside keeps its source values; outData started as the filter case said.
TEST_P(FilterHostInvert, WritesTheFilteredRectangle) {
  const InvertCase& c = GetParam();
  const std::string name = TestName();
  const std::string in = name + "_in" + c.extension, out = name + "_out" + c.extension;
  const std::string dump = name + ".dump";
  std::remove(dump.c_str());
  const ImageFile image = MakeImage(c.width, c.height, c.channels, c.depth);
  std::string error;
  ASSERT_EQ(WriteImageFile(in, image, &error), imageOk) << error;
  std::vector<std::string> args = {"run", WinePath(TEST_FILTER_MODULE), in, out};
  int32_t top = 0, left = 0, bottom = c.height, right = c.width;
  if (!c.rect.empty()) {
    args.insert(args.end(), {"--rect", c.rect});
    std::sscanf(c.rect.c_str(), "%d,%d,%d,%d", &top, &left, &bottom, &right);
  }
  const HostResult r = RunHost(name, args, c.behaviour + " dump=" + dump);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Start: 0 (noErr)")) << r.out;
  ImageFile result;
  ASSERT_EQ(ReadImageFile(out, &result, &error), imageOk) << error;
  ASSERT_EQ(result.samples.size(), image.samples.size());
  EXPECT_EQ(result.depth, c.depth);
  EXPECT_EQ(result.channels, c.channels);
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x)
      for (int32_t p = 0; p < c.channels; ++p) {
        const size_t i = (size_t(y) * c.width + x) * c.channels + p;
        const bool inside = y >= top && y < bottom && x >= left && x < right;
        const uint16_t source = image.samples[i];
        // Outside the rectangle, 16-bit samples have been through the host mapping and back.
        const uint16_t unchanged =
            c.depth == 8 ? source : FileSampleFromHost16(HostSampleFromFile16(source));
        ASSERT_EQ(result.samples[i], inside ? Inverted(source, c.depth) : unchanged)
            << "row " << y << " column " << x << " plane " << p;
      }
  // outData as delivered: the flat cases ask for no copy (the fill pattern), the layer cases
  // for the source.
  const std::string delivered = ReadText(dump);
  const size_t bps = size_t(c.depth / 8);
  ASSERT_EQ(delivered.size(), size_t(bottom - top) * (right - left) * c.channels * bps);
  if (c.channels == 3) {
    EXPECT_EQ(delivered, std::string(delivered.size(), char(0xA5)));
  } else {
    const std::vector<uint8_t> host = HostBytesFromImage(image);
    std::string expected;
    for (int32_t y = top; y < bottom; ++y)
      expected.append(reinterpret_cast<const char*>(host.data()) +
                          (size_t(y) * c.width + left) * c.channels * bps,
                      size_t(right - left) * c.channels * bps);
    EXPECT_EQ(delivered, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FilterHostInvert,
    testing::ValuesIn(std::vector<InvertCase>{
        {"Rgb8Png", 37, 70, 3, 8, "", "", ".png"},
        {"Rgba16Png", 13, 40, 4, 16, "", "", ".png"},
        {"Rgb16Ppm", 9, 33, 3, 16, "", "grow=3 padding=-1", ".ppm"},
        {"Rgba8PamRect", 20, 50, 4, 8, "5,3,41,17", "grow=2", ".pam"},
        {"Rgb8RectThroughContinue", 21, 70, 3, 8, "1,2,69,20", "continue=1 strip=16", ".png"},
        {"Rgba16Continue", 7, 5, 4, 16, "", "continue=1 strip=2", ".pam"},
        {"OneColumn", 1, 3, 3, 8, "", "", ".ppm"},
    }),
    [](const testing::TestParamInfo<InvertCase>& info) { return std::string(info.param.name); });

// Writes a small input image and returns its name.
std::string SmallInput(const std::string& name, int32_t channels = 3, int32_t depth = 8) {
  const std::string in = name + "_in.png";
  std::string error;
  EXPECT_EQ(WriteImageFile(in, MakeImage(6, 40, channels, depth), &error), imageOk) << error;
  return in;
}

std::string LogLines(const std::string& path) { return ReadText(path); }

TEST(FilterHostRecord, IsFilledAsAHostFillsIt) {
  const std::string name = TestName(), log = name + ".log";
  std::remove(log.c_str());
  const std::string in = SmallInput(name, 4, 16);
  const HostResult r = RunHost(name,
                               {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png",
                                "--host-sig", "ABCD", "--rect", "2,1,30,5"},
                               "mode=none log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  const std::string text = LogLines(log);
  for (const char* line : {"imageSize 40 6",
                           "planes 4",
                           "filterRect 2,1,30,5",
                           "imageMode 11",
                           "depth 16",
                           "hostSig ABCD",
                           "serialNumber 1",
                           "filterCase 5",
                           "layerPlanes 3 1 0",
                           "supportsPadding 1",
                           "samplingSupport 1",
                           "inputRate 65536",
                           "advanceState 1",
                           "displayPixels 1",
                           "abortProc 1",
                           "progressProc 1",
                           "handleProcs 1 8 11111111",
                           "displayPixels result 0",
                           "displayPixels drew 10 20 30",
                           "trackbar class 1"})
    EXPECT_TRUE(Contains(text, std::string(line) + "\n")) << line << " in\n" << text;
  const bool display = std::getenv("DISPLAY") != nullptr;
  EXPECT_TRUE(Contains(text, display ? "hwnd 1\n" : "hwnd 0\n")) << text;
}

TEST(FilterHostRecord, FlatImageAndWithheldServices) {
  const std::string name = TestName(), log = name + ".log";
  std::remove(log.c_str());
  const std::string in = SmallInput(name);
  const HostResult r =
      RunHost(name,
              {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--no-display-pixels",
               "--handle-procs-version", "2", "--handle-procs-count", "5", "--no-get-size-proc",
               "--no-window", "--no-abort-proc", "--no-progress-proc"},
              "mode=none log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  const std::string text = LogLines(log);
  for (const char* line :
       {"imageMode 3", "depth 8", "filterCase 1", "layerPlanes 0 0 3", "hostSig fhst",
        "displayPixels 0", "hwnd 0", "abortProc 0", "progressProc 0", "handleProcs 2 5 11011111"})
    EXPECT_TRUE(Contains(text, std::string(line) + "\n")) << line << " in\n" << text;
}

TEST(FilterHostRequest, ServesSampledAndPaddedAreasThroughTheModule) {
  const std::string name = TestName(), dump = name + ".dump", log = name + ".log";
  std::remove(dump.c_str());
  const std::string in = SmallInput(name);
  const HostResult r = RunHost(
      name, {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png"},
      "mode=request inrect=-1,-1,3,4 rate=2 padding=-1 planes=1-2 dump=" + dump + " log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  const ImageFile image = MakeImage(6, 40, 3, 8);
  std::string expected;
  for (int32_t y = -1; y < 3; ++y)
    for (int32_t x = -1; x < 4; ++x)
      for (int32_t p = 1; p <= 2; ++p) {
        const int32_t row = std::max(0, std::min(39, y * 2)), col = std::max(0, std::min(5, x * 2));
        expected.push_back(char(image.samples[(size_t(row) * 6 + col) * 3 + p]));
      }
  EXPECT_EQ(ReadText(dump), expected);
  EXPECT_TRUE(Contains(ReadText(log), "request 0 inRowBytes 32\n")) << ReadText(log);
}

// A host without padding serves the part of a request inside the image alone. A bottom and right
// past the image are cut back in place; for a top or left before it, inRect and inRowBytes stay
// as asked and the in-image pixels come packed at their own width: skewed rows.
TEST(FilterHostRequest, WithoutPaddingServesTheInImagePartOnly) {
  const std::string name = TestName(), dump = name + ".dump", log = name + ".log";
  const std::string in = SmallInput(name);
  const ImageFile image = MakeImage(6, 40, 3, 8);
  auto sample = [&](int32_t y, int32_t x, int32_t p) {
    return char(image.samples[(size_t(y) * 6 + x) * 3 + p]);
  };
  const std::vector<std::string> args = {"run", WinePath(TEST_FILTER_MODULE), in,
                                         name + "_out.png", "--no-padding"};

  std::remove(dump.c_str());
  std::remove(log.c_str());
  HostResult r = RunHost(name, args, "mode=request inrect=37,3,42,8 dump=" + dump + " log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  std::string text = ReadText(log);
  for (const char* line : {"supportsPadding 0", "delivered 37,3,40,6", "request 0 inRowBytes 32"})
    EXPECT_TRUE(Contains(text, std::string(line) + "\n")) << line << " in\n" << text;
  std::string expected;
  for (int32_t y = 37; y < 40; ++y)
    for (int32_t x = 3; x < 6; ++x)
      for (int32_t p = 0; p < 3; ++p) expected.push_back(sample(y, x, p));
  EXPECT_EQ(ReadText(dump), expected);

  std::remove(dump.c_str());
  std::remove(log.c_str());
  r = RunHost(name, args, "mode=request inrect=-2,-1,3,4 dump=" + dump + " log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  text = ReadText(log);
  for (const char* line : {"delivered -2,-1,3,4", "request 0 inRowBytes 32"})
    EXPECT_TRUE(Contains(text, std::string(line) + "\n")) << line << " in\n" << text;
  // Rows 0..2 and columns 0..3 from the buffer's start, 12 bytes a row; the rest unset.
  std::string buffer(32 * 5, char(0xA5));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (int32_t p = 0; p < 3; ++p) buffer[size_t(y) * 12 + size_t(x) * 3 + p] = sample(y, x, p);
  expected.clear();
  for (int32_t y = 0; y < 5; ++y) expected += buffer.substr(size_t(y) * 32, 15);
  EXPECT_EQ(ReadText(dump), expected);
}

// With guard pages a read of the byte after the last delivered pixel faults; the same read lands
// in the row slack otherwise, and the delivery itself is the same.
TEST(FilterHostGuardPages, AByteReadPastTheDeliveryFaults) {
  const std::string name = TestName(), dump = name + ".dump";
  const std::string in = SmallInput(name);
  std::vector<std::string> args = {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png"};
  const std::string request = "mode=request inrect=2,1,5,4 padding=-1 dump=" + dump;
  std::remove(dump.c_str());
  HostResult r = RunHost(name, args, request + " overread=1");
  EXPECT_EQ(r.status, 0u) << r.out << r.err;
  const std::string plain = ReadText(dump);
  EXPECT_EQ(plain.size(), 27u);
  args.push_back("--guard-pages");
  std::remove(dump.c_str());
  r = RunHost(name, args, request);
  EXPECT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_EQ(ReadText(dump), plain);
  // Exit status 3 is the crash report's.
  r = RunHost(name, args, request + " overread=1");
  EXPECT_EQ(r.status, 3u) << r.out << r.err;
}

// The growth of the heap from the end of the first run to the end of the last, as reported.
long long HeapGrowth(const std::string& out) {
  const std::string marker = "growth after the first: heap ";
  const size_t at = out.find(marker);
  return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + marker.size());
}

TEST(FilterHostRepeatRuns, ReportsTheGrowthOfALeak) {
  const std::string name = TestName();
  const std::string in = SmallInput(name);
  const std::vector<std::string> args = {"run",           WinePath(TEST_FILTER_MODULE),
                                         in,              name + "_out.png",
                                         "--repeat-runs", "20",
                                         "--repeat",      "--no-progress-bar"};
  HostResult r = RunHost(name, args, "mode=none leak=1000");
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "repeat: 20 runs;")) << r.out;
  EXPECT_GE(HeapGrowth(r.out), 19 * 1000) << r.out;
  r = RunHost(name, args, "mode=invert");
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_GE(HeapGrowth(r.out), 0) << r.out;
  EXPECT_LT(HeapGrowth(r.out), 1000) << r.out;
}

// displayPixels draws the part of the map it is asked for at the destination in the device
// context, red, green and blue in their places, and --capture-display records the last drawing.
TEST(FilterHostDisplay, DrawsAndCapturesWhatThePluginShows) {
  for (int32_t channels : {3, 4}) {
    const std::string name = TestName() + std::to_string(channels), log = name + ".log";
    const std::string capture = name + "_display.png";
    std::remove(log.c_str());
    std::remove(capture.c_str());
    const std::string in = SmallInput(name, channels);
    const HostResult r = RunHost(
        name,
        {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--capture-display", capture},
        "mode=request inrect=0,0,40,6 display=5,1,25,4 dst=2,3 log=" + log);
    ASSERT_EQ(r.status, 0u) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "display: 3 x 20 at 2,3 captured to " + capture)) << r.out;
    const ImageFile image = MakeImage(6, 40, channels, 8);
    auto sample = [&](int32_t y, int32_t x, int32_t p) {
      return image.samples[(size_t(y) * 6 + x) * channels + p];
    };
    ImageFile shown;
    std::string error;
    ASSERT_EQ(ReadImageFile(capture, &shown, &error), imageOk) << error;
    ASSERT_EQ(shown.width, 3);
    ASSERT_EQ(shown.height, 20);
    ASSERT_EQ(shown.channels, 3);
    ASSERT_EQ(shown.depth, 8);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 3; ++x)
        for (int32_t p = 0; p < 3; ++p)
          ASSERT_EQ(shown.samples[(size_t(y) * 3 + x) * 3 + p], sample(5 + y, 1 + x, p));
    const std::string text = ReadText(log);
    EXPECT_TRUE(Contains(text, "display result 0\n")) << text;
    EXPECT_TRUE(Contains(text, "display pixel " + std::to_string(sample(5, 1, 0)) + " " +
                                   std::to_string(sample(5, 1, 1)) + " " +
                                   std::to_string(sample(5, 1, 2)) + "\n"))
        << text;
  }
}

// A map that a host refuses (here a 16-bit mode for 8-bit samples, a source rectangle outside
// the bounds, an empty one) gives -30100 and neither draws nor replaces the last drawing: the
// capture holds the test filter's first, one-pixel drawing.
TEST(FilterHostDisplay, RefusesMalformedMapsAndKeepsTheLastDrawing) {
  for (const char* request :
       {"display=0,0,4,4 mapmode=11", "display=0,0,41,6", "display=3,3,3,4"}) {
    const std::string name = TestName(), log = name + ".log", capture = name + "_display.png";
    std::remove(log.c_str());
    std::remove(capture.c_str());
    const std::string in = SmallInput(name);
    const HostResult r = RunHost(
        name,
        {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--capture-display", capture},
        std::string("mode=request inrect=0,0,40,6 log=") + log + " " + request);
    ASSERT_EQ(r.status, 0u) << r.out << r.err;
    EXPECT_TRUE(Contains(ReadText(log), "display result -30100\n")) << request << ReadText(log);
    EXPECT_TRUE(Contains(r.out, "display: 1 x 1 at 1,2 captured to")) << request << r.out;
    ImageFile shown;
    std::string error;
    ASSERT_EQ(ReadImageFile(capture, &shown, &error), imageOk) << error;
    EXPECT_EQ(shown.samples, (std::vector<uint16_t>{10, 20, 30})) << request;
  }
}

// Without a drawing there is nothing to capture, and the file is not written.
TEST(FilterHostDisplay, NothingDrawnWritesNoCapture) {
  const std::string name = TestName(), capture = name + "_display.png";
  std::remove(capture.c_str());
  const HostResult r =
      RunHost(name,
              {"run", WinePath(TEST_FILTER_MODULE), SmallInput(name), name + "_out.png",
               "--no-display-pixels", "--capture-display", capture},
              "mode=none");
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "display: nothing drawn; " + capture + " is not written")) << r.out;
  EXPECT_FALSE(FileExists(capture));
}

// Runs that fail: the exit status is non-zero, the message names the result, and an output file
// that was there before is left exactly as it was.
struct FailureCase {
  const char* name;
  std::vector<std::string> options;
  std::string behaviour;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FilterHostFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(FilterHostFailure, WritesNoOutput) {
  const FailureCase& c = GetParam();
  const std::string name = TestName();
  const std::string in = SmallInput(name), out = name + "_out.png", missing = name + "_new.png";
  std::remove(missing.c_str());
  FILE* file = std::fopen(out.c_str(), "wb");
  std::fputs("earlier output", file);
  std::fclose(file);
  for (const std::string& target : {out, missing}) {
    std::vector<std::string> args = {"run", WinePath(TEST_FILTER_MODULE), in, target};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostResult r = RunHost(name, args, c.behaviour);
    EXPECT_EQ(r.status, 1u) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(Contains(r.err, "is not written")) << r.err;
  }
  EXPECT_EQ(ReadText(out), "earlier output");
  EXPECT_FALSE(FileExists(missing));
  EXPECT_FALSE(FileExists(missing + ".part"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FilterHostFailure,
    testing::ValuesIn(std::vector<FailureCase>{
        {"AbortAtOnce", {"--abort-after", "1"}, "strip=8", "-128 (userCanceledErr)"},
        {"AbortOnThirdStrip", {"--abort-after", "3"}, "strip=8", "-128 (userCanceledErr)"},
        {"FailThirdAdvance", {"--fail-advance", "3", "-108"}, "strip=8", "-108 (memFullErr)"},
        {"NoAdvanceState", {"--no-advance-state"}, "", "Start ended with 1"},
        {"PaddingErrorOnBounds", {}, "grow=1 padding=-3", "-50 (paramErr)"},
        {"NoHandleSuiteForParameters", {"--no-handle-procs"}, "", "Parameters ended with -30900"},
    }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Errors found before the module runs, and a crashing module: no output either.
TEST(FilterHostRefusal, RefusesWhatItCannotRunAndSurvivesACrash) {
  const std::string name = TestName();
  const std::string in = SmallInput(name), out = name + "_out.png";
  std::remove(out.c_str());
  const std::string module = WinePath(TEST_FILTER_MODULE);
  HostResult r = RunHost(name, {"run", module, in, out, "--rect", "0,0,41,6"});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "does not lie within")) << r.err;
  r = RunHost(name, {"run", module, in, name + "_out.bmp"});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "cannot write")) << r.err;
  r = RunHost(name, {"run", module, name + "_missing.png", out});
  EXPECT_EQ(r.status, 2u);
  EXPECT_TRUE(Contains(r.err, "cannot open")) << r.err;
  r = RunHost(name, {"run", module, in, out}, "mode=crash");
  EXPECT_EQ(r.status, 3u);
  EXPECT_TRUE(Contains(r.err, "crashed")) << r.err;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(name + "_out.bmp"));
}

// A module built for the other bitness: the test filter with the machine field of its PE header
// changed. filterhost names both machines and loads nothing.
TEST(FilterHostRefusal, RefusesAModuleOfTheOtherBitness) {
  const std::string name = TestName();
  std::string bytes = ReadText(WinePath(TEST_FILTER_MODULE));
  ASSERT_GT(bytes.size(), 64u);
  const size_t pe = uint8_t(bytes[60]) | uint8_t(bytes[61]) << 8;
  ASSERT_EQ(bytes.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  bytes[pe + 4] = char(kOtherMachine & 0xFF);
  bytes[pe + 5] = char(kOtherMachine >> 8);
  const std::string module = name + ".8bf";
  FILE* file = std::fopen(module.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);

  const std::string in = SmallInput(name), out = name + "_out.png";
  std::remove(out.c_str());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", module}, {"run", module, in, out}}) {
    const HostResult r = RunHost(name, args);
    EXPECT_EQ(r.status, 2u) << args[0];
    EXPECT_TRUE(Contains(r.err, std::string("it is a ") + kOtherMachineName +
                                    " module, and this filterhost is " + kOwnMachineName))
        << r.err;
  }
  EXPECT_FALSE(FileExists(out));
}

// The command line as a user meets it: --help and --version answered on stdout with status 0; an
// unknown option or a missing value refused by the option's name, with the usage, on stderr and
// with status 2.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  DWORD status;
  std::string out;
  std::string err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class FilterHostCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(FilterHostCommandLine, AnswersOnItsStreams) {
  const CommandLineCase& c = GetParam();
  const HostResult r = RunHost(TestName(), c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FilterHostCommandLine,
    testing::ValuesIn(std::vector<CommandLineCase>{
        {"Help", {"--help"}, 0, kHostUsage, ""},
        {"Version", {"--version"}, 0, "filterhost " HUSHGRAIN_VERSION_STRING "\n", ""},
        {"UnknownOption",
         {"info", "m.8bf", "--foo", "3"},
         2,
         "",
         std::string("filterhost: unknown option --foo\n") + kHostUsage},
        {"MissingValue",
         {"run", "m.8bf", "in.png", "out.png", "--rect"},
         2,
         "",
         std::string("filterhost: --rect needs a value\n") + kHostUsage},
    }),
    [](const testing::TestParamInfo<CommandLineCase>& info) {
      return std::string(info.param.name);
    });

TEST(FilterHostOptions, AbortAndFailureCountCalls) {
  const std::string name = TestName();
  const std::string in = SmallInput(name);
  HostResult r = RunHost(
      name,
      {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--abort-after", "3", "--trace"},
      "strip=8");
  EXPECT_TRUE(Contains(r.out, "abortProc #2 -> 0\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "abortProc #3 -> 1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "calls: advanceState 2, abortProc 3, progressProc 3")) << r.out;
  r = RunHost(name,
              {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--fail-advance", "2",
               "-128", "--trace"},
              "strip=8");
  EXPECT_TRUE(Contains(r.out, "progressProc 8/40\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "calls: advanceState 2,")) << r.out;
}

TEST(FilterHostParameters, TheHandleSurvivesBetweenRuns) {
  const std::string name = TestName(), log = name + ".log", parameters = name + ".parameters";
  std::remove(parameters.c_str());
  std::remove(log.c_str());
  const std::string in = SmallInput(name);
  const std::vector<std::string> run = {
      "run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--parameters", parameters};
  HostResult r = RunHost(name, run, "mode=none log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_EQ(ReadText(parameters), std::string("TFP1\x01\0\0\0", 8));
  std::vector<std::string> repeat = run;
  repeat.push_back("--repeat");
  r = RunHost(name, repeat, "mode=none log=" + log);
  ASSERT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "Parameters:")) << r.out;
  EXPECT_TRUE(Contains(r.out, "parameters: 8 bytes loaded")) << r.out;
  EXPECT_EQ(ReadText(parameters), std::string("TFP1\x02\0\0\0", 8));
  // Without the file, a repeat run has no parameters handle.
  std::remove(parameters.c_str());
  r = RunHost(name, repeat, "mode=none log=" + log);
  EXPECT_TRUE(Contains(ReadText(log), "parameters none\n")) << ReadText(log);
}

TEST(FilterHostDialogs, MessageBoxesArePrintedAndClosed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "message boxes need an X display (xvfb-run)";
  const std::string name = TestName();
  const std::string in = SmallInput(name);
  const HostResult r = RunHost(
      name, {"run", WinePath(TEST_FILTER_MODULE), in, name + "_out.png", "--dismiss-dialogs"},
      "msgbox=1");
  EXPECT_EQ(r.status, 0u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "dialog: \"Test filter\" \"First line\\rSecond line\"\n")) << r.out;
}

// --confirm-dialogs presses OK only once the dialog has been drawn: the test filter's dialog keeps
// its thread busy at first, as a loaded machine does, and must still have painted its picture
// through displayPixels before OK; one that draws nothing is confirmed all the same (the capture
// is then the test filter's one-pixel drawing from before the dialog).
TEST(FilterHostDialogs, ConfirmedOnlyOnceDrawn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "dialogs need an X display (xvfb-run)";
  struct DialogCase {
    const char* behaviour;
    const char* captured;
    std::vector<uint16_t> pixels;
  };
  const DialogCase cases[] = {
      {"dialog=300",
       "display: 4 x 2 at 3,5 captured to",
       {200, 0, 0, 0, 200, 0, 0, 0, 200, 90, 90, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}},
      {"dialog=300 draw=0", "display: 1 x 1 at 1,2 captured to", {10, 20, 30}},
  };
  for (const DialogCase& c : cases) {
    const std::string name = TestName(), capture = name + "_display.png";
    std::remove(capture.c_str());
    const HostResult r =
        RunHost(name,
                {"run", WinePath(TEST_FILTER_MODULE), SmallInput(name), name + "_out.png",
                 "--confirm-dialogs", "--capture-display", capture},
                std::string("mode=none ") + c.behaviour);
    ASSERT_EQ(r.status, 0u) << c.behaviour << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "confirmed: \"Test dialog\"\n")) << c.behaviour << r.out;
    EXPECT_TRUE(Contains(r.out, c.captured)) << c.behaviour << r.out;
    ImageFile shown;
    std::string error;
    ASSERT_EQ(ReadImageFile(capture, &shown, &error), imageOk) << c.behaviour << error;
    EXPECT_EQ(shown.samples, c.pixels) << c.behaviour;
  }
}

}  // namespace
