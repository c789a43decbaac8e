// The command line: what each option sets, and refusals of what cannot be used.
#include <gtest/gtest.h>

#include <vector>

#include "tools/filterhost/HostOptions.h"

namespace {

// Runs command lines through ParseHostOptions and checks either the HostOptions it fills or the
// code and text of its refusal. Parse puts a program name before a test's words and passes them on
// the way main receives its arguments. 0 means the line was accepted, 1 that it was refused with a
// message in error. Single tests check fields after a parse, while two tables feed the
// parameterized tests: lines answered by help or version, and lines to refuse.
int32_t Parse(std::vector<const char*> args, HostOptions* options, std::string* error) {
  // args is a copy, so the caller's list stays as it was. The added word stands where argv[0]
  // does: {"info", "m.8bf"} becomes three words with the command at index 1.
  args.insert(args.begin(), "filterhost");
  return ParseHostOptions(int(args.size()), args.data(), options, error);
}

// Puts many options on one line, so an option that took a word too many or too few would shift the
// words after it and fail a later check.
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
  // --rect is TOP,LEFT,BOTTOM,RIGHT, so 1,2,30,40 gives top 1 and right 40.
  EXPECT_EQ(o.rect.top, 1);
  EXPECT_EQ(o.rect.right, 40);
  EXPECT_TRUE(o.repeat);
  EXPECT_EQ(o.parametersFile, "p.bin");
  EXPECT_EQ(o.hostSig, kHostSigMFI1);
  EXPECT_EQ(o.abortAfter, 3);
  EXPECT_EQ(o.failAdvanceCall, 2);
  // The second word of --fail-advance. It begins with a dash but is a value, not a group of short
  // options.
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
  // A given 0 is a valid depth, so hasDepth, not the value, tells whether the option was there.
  EXPECT_TRUE(o.hasDepth);
  EXPECT_EQ(o.depth, 0);
  EXPECT_TRUE(o.piplUnrounded);
}

TEST(HostOptions, EveryCommandReadsThePiplUnrounded) {
  // The first element names its type so that the list's element type can be deduced; the other two
  // convert to it. args is a copy because the elements of an initializer list are const and the
  // option is still to be added.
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

// Options before, between and after the command's words, --fail-advance's code among them.
TEST(HostOptions, OptionsAnywhere) {
  HostOptions o;
  std::string error;
  // With the options and their values taken out, run, m.8bf, in.png and out.png remain in this
  // order and fill command, module, input and output. 3 and -5 both go to --fail-advance and -1 to
  // --depth, although two of them start with a dash. --rect=1,2,3,4 is the joined form of an
  // option and its value.
  ASSERT_EQ(Parse({"--trace", "run", "--fail-advance", "3", "-5", "m.8bf", "--rect=1,2,3,4",
                   "in.png", "--depth", "-1", "out.png", "--repeat"},
                  &o, &error),
            0)
      << error;
  EXPECT_EQ(o.command, "run");
  EXPECT_EQ(o.module, "m.8bf");
  EXPECT_EQ(o.input, "in.png");
  EXPECT_EQ(o.output, "out.png");
  EXPECT_EQ(o.failAdvanceCall, 3);
  EXPECT_EQ(o.failAdvanceCode, -5);
  EXPECT_EQ(o.rect.bottom, 3);
  EXPECT_EQ(o.depth, -1);
  EXPECT_TRUE(o.trace && o.repeat && o.hasRect && o.hasDepth);
}

// getopt_long keeps its place between calls; every parse starts over, even after one that
// stopped inside a group of short options.
TEST(HostOptions, EveryParseStartsAfresh) {
  HostOptions first;
  std::string error;
  // x is unknown, so the parse stops with h still unread in the same word. Were that place kept,
  // the next parse could go on at h, the short form of --help, and answer help instead of info.
  EXPECT_EQ(Parse({"info", "m.8bf", "-xh"}, &first, &error), 1);
  EXPECT_EQ(error, "unknown option -x");
  HostOptions second;
  ASSERT_EQ(Parse({"info", "n.8bf", "--pipl-unrounded"}, &second, &error), 0) << error;
  EXPECT_EQ(second.command, "info");
  EXPECT_EQ(second.module, "n.8bf");
  EXPECT_TRUE(second.piplUnrounded);
}

// The words to parse and the command they must end up as. name becomes part of the test's name, so
// it has to be unique in the table and made of letters and digits.
struct AnsweredLine {
  const char* name;
  std::vector<const char*> args;
  const char* command;
};

// googletest finds this by the argument's type and prints the name in place of the struct's raw
// bytes. It has to stay in the namespace of AnsweredLine to be found.
void PrintTo(const AnsweredLine& line, std::ostream* os) { *os << line.name; }

class HostOptionsAnswered : public testing::TestWithParam<AnsweredLine> {};

// --help and --version end the parse wherever they stand, whatever follows.
TEST_P(HostOptionsAnswered, ByTheCommand) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(Parse(GetParam().args, &o, &error), 0) << error;
  EXPECT_EQ(o.command, GetParam().command);
}

// run with one file and info without a module would be refused by themselves, but help or version
// answers first. Likewise --foo does no harm behind --help.
INSTANTIATE_TEST_SUITE_P(CommandLines, HostOptionsAnswered,
                         testing::ValuesIn(std::vector<AnsweredLine>{
                             {"Help", {"--help"}, "help"},
                             {"ShortHelp", {"-h"}, "help"},
                             {"HelpAfterACommand", {"run", "m.8bf", "--help"}, "help"},
                             {"HelpBeforeAnUnknownOption", {"--help", "--foo"}, "help"},
                             {"Version", {"--version"}, "version"},
                             {"VersionWithAnIncompleteCommand", {"info", "--version"}, "version"},
                         }),
                         [](const testing::TestParamInfo<AnsweredLine>& info) {
                           return std::string(info.param.name);
                         });

// What the fields hold when a line names no options. A changed default in HostOptions has to be
// matched here.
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

// A line to refuse and the whole message it must give. The text is compared in full, so new
// wording in the parser needs the same change in the table.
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

// Most lines start with info and m.8bf, which are accepted alone, so the option after them is the
// only cause of the refusal. Several numbers sit just outside their range: 0 where 1 is the least,
// 32768 where 32767 is the most. An unknown option is named without its value, so --foo=3 gives
// --foo. After --fail-advance 2, the word --trace is taken as the code and refused, not read as an
// option.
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
        {"UnknownOptionBeforeAWord", {"info", "m.8bf", "--foo", "3"}, "unknown option --foo"},
        {"UnknownOptionWithAValue", {"info", "m.8bf", "--foo=3"}, "unknown option --foo"},
        {"UnknownShortOption", {"info", "m.8bf", "-x"}, "unknown option -x"},
        {"RectWithoutValue",
         {"run", "m.8bf", "in.png", "out.png", "--rect"},
         "--rect needs a value"},
        {"FailAdvanceWithoutValue",
         {"info", "m.8bf", "--fail-advance"},
         "--fail-advance needs a value"},
        {"RectOfThree",
         {"info", "m.8bf", "--rect", "1,2,3"},
         "--rect takes TOP,LEFT,BOTTOM,RIGHT (four whole numbers), not '1,2,3'"},
        {"RectNotANumber",
         {"info", "m.8bf", "--rect", "1,2,3,x"},
         "--rect takes TOP,LEFT,BOTTOM,RIGHT (four whole numbers), not '1,2,3,x'"},
        {"RectBeyond16Bits",
         {"info", "m.8bf", "--rect", "1,2,3,40000"},
         "--rect takes TOP,LEFT,BOTTOM,RIGHT (four whole numbers), not '1,2,3,40000'"},
        {"ShortHostSig",
         {"info", "m.8bf", "--host-sig", "ABC"},
         "--host-sig takes four characters, not 'ABC'"},
        {"FailAdvanceAtCallZero",
         {"info", "m.8bf", "--fail-advance", "0", "-128"},
         "--fail-advance takes a whole number from 1 to 2147483647, not '0'"},
        {"FailAdvanceWithoutCode",
         {"info", "m.8bf", "--fail-advance", "2"},
         "--fail-advance needs a result code after the call number"},
        {"FailAdvanceWithZero",
         {"info", "m.8bf", "--fail-advance", "2", "0"},
         "--fail-advance takes a non-zero result code from -32768 to 32767 after the call number, "
         "not '0'"},
        {"FailAdvanceWithAnOptionForCode",
         {"info", "m.8bf", "--fail-advance", "2", "--trace"},
         "--fail-advance takes a non-zero result code from -32768 to 32767 after the call number, "
         "not '--trace'"},
        {"AbortAfterZero",
         {"info", "m.8bf", "--abort-after", "0"},
         "--abort-after takes a whole number from 1 to 2147483647, not '0'"},
        {"AbortAfterNotANumber",
         {"info", "m.8bf", "--abort-after", "x"},
         "--abort-after takes a whole number from 1 to 2147483647, not 'x'"},
        {"HandleProcsCountBeyond16Bits",
         {"info", "m.8bf", "--handle-procs-count", "32768"},
         "--handle-procs-count takes a whole number from -32768 to 32767, not '32768'"},
        {"MaxSpaceNegative",
         {"info", "m.8bf", "--max-space", "-1"},
         "--max-space takes a whole number from 0 to 2147483647, not '-1'"},
        {"ParametersWithoutFile", {"info", "m.8bf", "--parameters"}, "--parameters needs a value"},
        {"ParametersEmpty",
         {"info", "m.8bf", "--parameters", ""},
         "--parameters takes a file name, not ''"},
        {"UnknownShortchange",
         {"info", "m.8bf", "--shortchange", "more"},
         "--shortchange takes rect, rows, null-in or null-out, not 'more'"},
        {"RepeatRunsZero",
         {"info", "m.8bf", "--repeat-runs", "0"},
         "--repeat-runs takes a whole number from 1 to 1000000, not '0'"},
        {"DepthNotANumber",
         {"info", "m.8bf", "--depth", "deep"},
         "--depth takes a whole number from -2147483648 to 2147483647, not 'deep'"},
        {"CaptureWithoutFile",
         {"info", "m.8bf", "--capture-display"},
         "--capture-display needs a value"},
    }),
    [](const testing::TestParamInfo<RefusedLine>& info) { return std::string(info.param.name); });

}  // namespace
