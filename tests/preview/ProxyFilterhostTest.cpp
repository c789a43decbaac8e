// The proxy acquisition against a real host: the probe module in filterhost.exe acquires the
// proxy and shows it, filterhost captures what it was shown, and the capture must equal the
// reference proxy of filterhost's reduced copy of the image.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/imageio/ImageIO.h"
#include "preview/ProxyFit.h"
#include "tests/preview/ProxyReference.h"
#include "tests/wine/StartProcess.h"

namespace {

std::string WinePath(const std::string& path) {
  std::string result = path[0] == '/' ? "Z:" + path : path;
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

// Runs filterhost with `args` and PROXYPROBE set to `area`; its standard output goes to
// `output`. Returns the exit status.
DWORD RunFilterhost(const std::vector<std::string>& args, const std::string& area,
                    const std::string& output) {
  SetEnvironmentVariableA("PROXYPROBE", area.c_str());
  std::string command = "\"" + WinePath(FILTERHOST_EXE) + "\"";
  for (const std::string& arg : args) command += " \"" + arg + "\"";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  DWORD status = 0xFFFF;
  if (StartProcess(command, true, &startup, &process)) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  return status;
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

struct ProbeCase {
  const char* name;
  int32_t width, height, channels, depth;
  Rect rect;  // the filter rectangle; empty for the whole image
  int32_t areaWidth, areaHeight;
  const char* request;  // the trace line of the proxy's request
  const char* hostOption = nullptr;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProxyInFilterhost : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProxyInFilterhost, ShowsTheReferenceProxyOfTheHostsCopy) {
  const ProbeCase& c = GetParam();
  const std::string name = std::string("ProxyInFilterhost_") + c.name;
  const std::string in = name + "_in.png", capture = name + "_shown.png", log = name + ".out";
  std::remove(capture.c_str());

  TestRandom random{uint64_t(c.width * 31 + c.height)};
  ImageFile image;
  image.width = c.width;
  image.height = c.height;
  image.channels = c.channels;
  image.depth = c.depth;
  for (int32_t i = 0; i < c.width * c.height * c.channels; ++i)
    image.samples.push_back(uint16_t(random.Range(0, c.depth == 16 ? 65535 : 255)));
  std::string error;
  ASSERT_EQ(WriteImageFile(in, image, &error), imageOk) << error;

  std::vector<std::string> args = {
      "run",    WinePath(PROXY_PROBE_MODULE), in, name + "_out.png", "--capture-display", capture,
      "--trace"};
  if (c.hostOption != nullptr) args.push_back(c.hostOption);
  Rect rect = {0, 0, int16_t(c.height), int16_t(c.width)};
  if (c.rect.bottom > c.rect.top) {
    rect = c.rect;
    args.insert(args.end(),
                {"--rect", std::to_string(rect.top) + "," + std::to_string(rect.left) + "," +
                               std::to_string(rect.bottom) + "," + std::to_string(rect.right)});
  }
  const DWORD status =
      RunFilterhost(args, std::to_string(c.areaWidth) + " " + std::to_string(c.areaHeight), log);
  const std::string out = ReadText(log);
  ASSERT_EQ(status, 0u) << out;
  EXPECT_NE(out.find(c.request), std::string::npos) << out;
  EXPECT_EQ(out.find("left undisposed"), std::string::npos) << out;  // the proxy's handle

  // The reference: filterhost's copy at the rate (every rate-th host sample from the corner of
  // the request), resampled from the definitions.
  const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
  const Rect proxy = FitProxyRect(W, H, c.areaWidth, c.areaHeight);
  const int32_t rate = ProxyRate(W, H, proxy);
  TestImage copy{W / rate, H / rate, c.channels, c.depth, {}};
  for (int32_t r = 0; r < copy.height; ++r)
    for (int32_t col = 0; col < copy.width; ++col)
      for (int32_t p = 0; p < c.channels; ++p) {
        const int32_t y = (rect.top / rate + r) * rate, x = (rect.left / rate + col) * rate;
        const uint16_t v = image.samples[(size_t(y) * c.width + x) * c.channels + p];
        copy.samples.push_back(c.depth == 16 ? HostSampleFromFile16(v) : v);
      }
  const TestImage expected = ReferenceProxy(copy, proxy.right, proxy.bottom);

  ImageFile shown;
  ASSERT_EQ(ReadImageFile(capture, &shown, &error), imageOk) << error << out;
  ASSERT_EQ(shown.width, proxy.right);
  ASSERT_EQ(shown.height, proxy.bottom);
  for (int32_t r = 0; r < shown.height; ++r)
    for (int32_t col = 0; col < shown.width; ++col)
      for (int32_t p = 0; p < 3; ++p)
        ASSERT_EQ(shown.samples[(size_t(r) * shown.width + col) * 3 + p], expected.At(r, col, p))
            << r << ", " << col << ", plane " << p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyInFilterhost,
    testing::ValuesIn(std::vector<ProbeCase>{
        {"Rate2", 990, 732, 3, 8, {}, 330, 244, "inRect 0,0,366,495 planes 0-2 rate 0x20000"},
        {"Rate3Rect16",
         400,
         300,
         4,
         16,
         {50, 70, 290, 390},
         100,
         80,
         "inRect 16,23,96,129 planes 0-3 rate 0x30000"},
        {"SmallerThanTheArea",
         120,
         90,
         3,
         16,
         {},
         330,
         244,
         "inRect 0,0,90,120 planes 0-2 rate 0x10000"},
        {"Thin", 3000, 2, 3, 8, {}, 330, 244, "inRect 0,0,1,1500 planes 0-2 rate 0x20000"},
        // A host that cannot pad serves the request as asked: it lies inside the image.
        {"NoPadding",
         400,
         300,
         3,
         8,
         {50, 70, 290, 390},
         100,
         80,
         "inRect 16,23,96,129 planes 0-2 rate 0x30000",
         "--no-padding"},
    }),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// The plug-in's own dialog, confirmed by filterhost once it has been drawn: the preview was shown
// through displayPixels, a proxy of the image's proportions no larger than the image.
TEST(ProxyInFilterhost, TheDialogShowsThePreviewBeforeItIsConfirmed) {
  for (int32_t depth : {8, 16}) {
    const std::string name = "ProxyInFilterhost_Dialog" + std::to_string(depth);
    const std::string in = name + "_in.png", capture = name + "_shown.png", log = name + ".out";
    std::remove(capture.c_str());
    ImageFile image;
    image.width = 990;
    image.height = 732;
    image.channels = 3;
    image.depth = depth;
    image.samples.assign(size_t(990) * 732 * 3, uint16_t(depth == 16 ? 30000 : 120));
    std::string error;
    ASSERT_EQ(WriteImageFile(in, image, &error), imageOk) << error;
    const DWORD status =
        RunFilterhost({"run", WinePath(HUSHGRAIN_MODULE), in, name + "_out.png",
                       "--confirm-dialogs", "--capture-display", capture, "--no-progress-bar"},
                      "", log);
    const std::string out = ReadText(log);
    ASSERT_EQ(status, 0u) << out;
    ImageFile shown;
    ASSERT_EQ(ReadImageFile(capture, &shown, &error), imageOk) << error << out;
    EXPECT_GT(shown.width, 100) << out;
    EXPECT_LE(shown.width, 990);
    const Rect refit = FitProxyRect(990, 732, shown.width, shown.height);
    EXPECT_EQ(refit.right, shown.width) << out;
    EXPECT_EQ(refit.bottom, shown.height) << out;
  }
}

}  // namespace
