// The command line: what each option sets, and refusals of what cannot be used.
#include <gtest/gtest.h>

#include <vector>

#include "HostOptions.h"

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
                   "--no-advance-state",
                   "--no-display-pixels",
                   "--dismiss-dialogs",
                   "--capture-display",
                   "shown.png",
                   "--trace"},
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
  EXPECT_EQ(o.captureDisplay, "shown.png");
}

TEST(HostOptions, Defaults) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(Parse({"info", "m.8bf"}, &o, &error), 0) << error;
  EXPECT_EQ(o.hostSig, FourCC("fhst"));
  EXPECT_EQ(o.handleProcsVersion, 1);
  EXPECT_EQ(o.handleProcsCount, 8);
  EXPECT_FALSE(o.hasRect || o.repeat || o.noHandleProcs);
}

struct RefusedLine {
  const char* name;
  std::vector<const char*> args;
};

void PrintTo(const RefusedLine& line, std::ostream* os) { *os << line.name; }

class HostOptionsRefused : public testing::TestWithParam<RefusedLine> {};

TEST_P(HostOptionsRefused, WithAMessage) {
  HostOptions o;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, &o, &error), 1);
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HostOptionsRefused,
                         testing::ValuesIn(std::vector<RefusedLine>{
                             {"NoCommand", {}},
                             {"UnknownCommand", {"paint", "m.8bf"}},
                             {"InfoWithoutModule", {"info"}},
                             {"RunWithoutOutput", {"run", "m.8bf", "in.png"}},
                             {"UnknownOption", {"info", "m.8bf", "--bogus"}},
                             {"RectOfThree", {"info", "m.8bf", "--rect", "1,2,3"}},
                             {"RectNotANumber", {"info", "m.8bf", "--rect", "1,2,3,x"}},
                             {"RectBeyond16Bits", {"info", "m.8bf", "--rect", "1,2,3,40000"}},
                             {"ShortHostSig", {"info", "m.8bf", "--host-sig", "ABC"}},
                             {"FailAdvanceWithoutCode", {"info", "m.8bf", "--fail-advance", "2"}},
                             {"FailAdvanceWithZero", {"info", "m.8bf", "--fail-advance", "2", "0"}},
                             {"AbortAfterZero", {"info", "m.8bf", "--abort-after", "0"}},
                             {"ParametersWithoutFile", {"info", "m.8bf", "--parameters"}},
                             {"CaptureWithoutFile", {"info", "m.8bf", "--capture-display"}},
                         }),
                         [](const testing::TestParamInfo<RefusedLine>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
