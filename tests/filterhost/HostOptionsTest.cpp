// The command line: what each option sets, and refusals of what cannot be used.
#include <gtest/gtest.h>

#include <vector>

#include "tools/filterhost/HostOptions.h"

namespace {

int32_t Parse(std::vector<const char*> args, HostOptions* options, std::string* error) {
  args.insert(args.begin(), "filterhost");
  return ParseHostOptions(int(args.size()), args.data(), options, error);
}

TEST(HostOptions, RunWithEveryOption) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(Parse({"run",
                   "m.8bf",
                   "in.png",
                   "out.png",
                   "--rect",
                   "1,2,30,40",
                   "--repeat",
                   "--parameters",
                   "p.bin",
                   "--host-sig",
                   "MFI1",
                   "--abort-after",
                   "3",
                   "--fail-advance",
                   "2",
                   "-128",
                   "--no-handle-procs",
                   "--handle-procs-version",
                   "2",
                   "--handle-procs-count",
                   "5",
                   "--no-get-size-proc",
                   "--unknown-handle-sizes",
                   "--no-advance-state",
                   "--no-display-pixels",
                   "--dismiss-dialogs",
                   "--capture-display",
                   "shown.png",
                   "--trace",
                   "--no-padding",
                   "--no-sampling",
                   "--in-place-output",
                   "--shortchange",
                   "null-in",
                   "--guard-pages",
                   "--repeat-runs",
                   "200",
                   "--pipl-unrounded",
                   "--depth",
                   "0"},
                  &o, &error),
            0)
      << error;
  EXPECT_EQ(o.command, "run");
  EXPECT_EQ(o.output, "out.png");
  EXPECT_TRUE(o.hasRect);
  EXPECT_EQ(o.rect.top, 1);
  EXPECT_EQ(o.rect.right, 40);
  EXPECT_TRUE(o.repeat);
  EXPECT_EQ(o.parametersFile, "p.bin");
  EXPECT_EQ(o.hostSig, kHostSigMFI1);
  EXPECT_EQ(o.abortAfter, 3);
  EXPECT_EQ(o.failAdvanceCall, 2);
  EXPECT_EQ(o.failAdvanceCode, -128);
  EXPECT_TRUE(o.noHandleProcs);
  EXPECT_EQ(o.handleProcsVersion, 2);
  EXPECT_EQ(o.handleProcsCount, 5);
  EXPECT_TRUE(o.noGetSizeProc && o.noAdvanceState && o.noDisplayPixels && o.dismissDialogs);
  EXPECT_TRUE(o.unknownHandleSizes);
  EXPECT_TRUE(o.noPadding && o.guardPages && o.noSampling && o.inPlaceOutput);
  EXPECT_EQ(o.shortchange, Shortchange::kNullIn);
  EXPECT_EQ(o.repeatRuns, 200);
  EXPECT_EQ(o.captureDisplay, "shown.png");
  EXPECT_TRUE(o.hasDepth);
  EXPECT_EQ(o.depth, 0);
  EXPECT_TRUE(o.piplUnrounded);
}

TEST(HostOptions, EveryCommandReadsThePiplUnrounded) {
  for (std::vector<const char*> args : {std::vector<const char*>{"info", "m.8bf"},
                                        {"about", "m.8bf"},
                                        {"run", "m.8bf", "in.png", "out.png"}}) {
    args.push_back("--pipl-unrounded");
    HostOptions o;
    std::string error;
    ASSERT_EQ(Parse(args, &o, &error), 0) << args[0] << ": " << error;
    EXPECT_TRUE(o.piplUnrounded) << args[0];
  }
}

TEST(HostOptions, AboutWithItsOptions) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(Parse({"about", "m.8bf", "--pipl-unrounded", "--no-common-controls", "--no-window",
                   "--dismiss-dialogs", "--confirm-dialogs"},
                  &o, &error),
            0)
      << error;
  EXPECT_EQ(o.command, "about");
  EXPECT_EQ(o.module, "m.8bf");
  EXPECT_TRUE(o.piplUnrounded && o.noCommonControls && o.noWindow && o.dismissDialogs &&
              o.confirmDialogs);
}

TEST(HostOptions, Defaults) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(Parse({"info", "m.8bf"}, &o, &error), 0) << error;
  EXPECT_EQ(o.hostSig, FourCC("fhst"));
  EXPECT_EQ(o.handleProcsVersion, 1);
  EXPECT_EQ(o.handleProcsCount, 8);
  EXPECT_FALSE(o.hasRect || o.repeat || o.noHandleProcs || o.noPadding || o.guardPages ||
               o.piplUnrounded || o.unknownHandleSizes || o.hasDepth);
  EXPECT_EQ(o.shortchange, Shortchange::kNone);
  EXPECT_EQ(o.repeatRuns, 1);
}

struct RefusedLine {
  const char* name;
  std::vector<const char*> args;
  const char* message;
};

void PrintTo(const RefusedLine& line, std::ostream* os) { *os << line.name; }

class HostOptionsRefused : public testing::TestWithParam<RefusedLine> {};

TEST_P(HostOptionsRefused, WithAMessage) {
  HostOptions o;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, &o, &error), 1);
  EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostOptionsRefused,
    testing::ValuesIn(std::vector<RefusedLine>{
        {"NoCommand", {}, "no command given"},
        {"UnknownCommand", {"paint", "m.8bf"}, "unknown command paint"},
        {"InfoWithoutModule", {"info"}, "info takes one module"},
        {"RunWithoutOutput",
         {"run", "m.8bf", "in.png"},
         "run takes a module, an input and an output file"},
        {"UnknownOption", {"info", "m.8bf", "--bogus"}, "unknown option --bogus"},
        {"RectOfThree",
         {"info", "m.8bf", "--rect", "1,2,3"},
         "--rect needs TOP,LEFT,BOTTOM,RIGHT (four integers)"},
        {"RectNotANumber",
         {"info", "m.8bf", "--rect", "1,2,3,x"},
         "--rect needs TOP,LEFT,BOTTOM,RIGHT (four integers)"},
        {"RectBeyond16Bits",
         {"info", "m.8bf", "--rect", "1,2,3,40000"},
         "--rect needs TOP,LEFT,BOTTOM,RIGHT (four integers)"},
        {"ShortHostSig",
         {"info", "m.8bf", "--host-sig", "ABC"},
         "--host-sig needs four characters"},
        {"FailAdvanceWithoutCode",
         {"info", "m.8bf", "--fail-advance", "2"},
         "--fail-advance needs a non-zero result code after the call number"},
        {"FailAdvanceWithZero",
         {"info", "m.8bf", "--fail-advance", "2", "0"},
         "--fail-advance needs a non-zero result code after the call number"},
        {"AbortAfterZero",
         {"info", "m.8bf", "--abort-after", "0"},
         "--abort-after needs a count of 1 or more"},
        {"ParametersWithoutFile",
         {"info", "m.8bf", "--parameters"},
         "--parameters needs a file name"},
        {"UnknownShortchange",
         {"info", "m.8bf", "--shortchange", "more"},
         "--shortchange needs rect, rows, null-in or null-out"},
        {"RepeatRunsZero",
         {"info", "m.8bf", "--repeat-runs", "0"},
         "--repeat-runs needs a count of 1 or more"},
        {"DepthNotANumber", {"info", "m.8bf", "--depth", "deep"}, "--depth needs a number"},
        {"CaptureWithoutFile",
         {"info", "m.8bf", "--capture-display"},
         "--capture-display needs a file name"},
    }),
    [](const testing::TestParamInfo<RefusedLine>& info) { return std::string(info.param.name); });

}  // namespace
