/*
 * Holds the command line handling that the tools share: building getopt_long's option tables,
 * wording its errors and turning texts into checked numbers. The parsers return false and fill
 * *error on bad input, leaving the printing to the caller. The two error functions read getopt's
 * globals, so they must be called before the next getopt_long call. PositionalOnly ties these
 * parts together for tools that have no options beyond help and version.
 */
#include "cli/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Version.h"

// The leading colon makes getopt_long return ':' for a missing value, which OptionError tells
// apart from '?', and keeps it from printing messages of its own.
std::string ShortOptions(const char* toolShortOptions) {
  return std::string(":") + toolShortOptions;
}

// Setting i gets the code kOptionSetting + i, which ParseSetting turns back into the index. The
// all-zero entry must stay last, as getopt_long stops there.
std::vector<option> LongOptions(std::vector<option> toolOptions, bool withSettings) {
  if (withSettings) {
    for (int i = 0; i < kSettingCount; ++i)
      toolOptions.push_back(
          {kSettingTexts[i].option, required_argument, nullptr, kOptionSetting + i});
  }
  toolOptions.push_back({"help", no_argument, nullptr, kOptionHelp});
  toolOptions.push_back({"version", no_argument, nullptr, kOptionVersion});
  toolOptions.push_back({nullptr, 0, nullptr, 0});
  return toolOptions;
}

std::string OptionError(int code, char** argv) {
  // getopt_long has stepped past the option; optopt names a short one.
  std::string written = optind > 0 ? argv[optind - 1] : "";
  // In a word such as -xh, getopt has not yet stepped past the word when it rejects x, so
  // argv[optind - 1] is still the word before. The letter in optopt gives the right name, -x.
  if (optopt != 0 && optopt < kOptionVersion && (written.size() < 2 || written[1] != '-'))
    written = std::string("-") + char(optopt);
  // Only the name is reported: --nosuch=3 becomes "unknown option --nosuch".
  const size_t equals = written.find('=');
  if (equals != std::string::npos) written.resize(equals);
  return code == ':' ? written + " needs a value" : "unknown option " + written;
}

std::string GivenTwiceError(char** argv) {
  // A value of its own word follows the option; one after '=' stands in the option's word.
  const std::string written = argv[optind - 1] == optarg ? argv[optind - 2] : argv[optind - 1];
  return written.substr(0, written.find('=')) + " is given twice";
}

void PrintVersion(const char* tool) { std::printf("%s %s\n", tool, HUSHGRAIN_VERSION_STRING); }

std::string SettingsHelp() {
  std::string text;
  for (const SettingText& s : kSettingTexts) {
    // A line has to fit in 159 characters; snprintf would cut a longer one together with its
    // newline.
    char line[160];
    std::snprintf(line, sizeof line, "  --%-17s %s, %d to %d %s (%d)\n",
                  (std::string(s.option) + " N").c_str(), s.meaning, int(s.low), int(s.high),
                  s.unit, int(s.fallback));
    text += line;
  }
  return text;
}

bool ParseNumber(const std::string& option, const char* text, int64_t low, int64_t high,
                 int64_t* value, std::string* error) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  const long long parsed = text != nullptr ? std::strtoll(text, &end, 10) : 0;
  // The null test comes first because end is null as well in that case. An empty text needs its
  // own test, since strtoll reads it as 0 with *end at the terminator; "12x" fails on *end. *value
  // is written only on success.
  if (text == nullptr || *text == '\0' || *end != '\0' || errno != 0 || parsed < low ||
      parsed > high) {
    *error = option + " takes a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + (text != nullptr ? text : "") + "'";
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseSetting(int code, const char* text, FilterSettings* settings, std::string* error) {
  // The code must be one that LongOptions gave to a setting, as the index is not checked here.
  const int index = code - kOptionSetting;
  const SettingText& s = kSettingTexts[index];
  int64_t value = 0;
  if (!ParseNumber(std::string("--") + s.option, text, s.low, s.high, &value, error)) return false;
  settings->value[index] = int32_t(value);
  return true;
}

bool ParseRectangle(const std::string& option, const char* text, int32_t values[4],
                    std::string* error) {
  const std::string all = text != nullptr ? text : "";
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = all.find(',', start);
    const bool last = i == 3;
    const std::string part =
        all.substr(start, last || comma == std::string::npos ? std::string::npos : comma - start);
    int64_t value = 0;
    std::string ignored;
    // Just the fourth part may lack a comma after it: "1,2,3" fails at the third part and
    // "1,2,3,4,5" at the fourth. Parts already read stay in values after a failure, so the caller
    // must not use them then.
    if (last != (comma == std::string::npos) ||
        !ParseNumber(option, part.c_str(), -32768, 32767, &value, &ignored)) {
      *error = option + " takes TOP,LEFT,BOTTOM,RIGHT (four whole numbers), not '" + all + "'";
      return false;
    }
    values[i] = int32_t(value);
    // After the fourth part comma is npos and the sum wraps to 0, but the loop ends without using
    // it.
    start = comma + 1;
  }
  return true;
}

// Returns -1 with optind at the first positional argument, or else the exit status: 0 after help
// or version, 2 after an error. The first option found decides, as each branch of the loop
// returns.
int PositionalOnly(int argc, char** argv, const char* tool, const char* usage) {
  const std::vector<option> longOptions = LongOptions({}, false);
  const std::string shortOptions = ShortOptions("h");
  // '+': the first positional argument ends the options, so that negative numbers stay
  // arguments.
  const std::string stopAtFirst = "+" + shortOptions;
  for (int code;
       (code = getopt_long(argc, argv, stopAtFirst.c_str(), longOptions.data(), nullptr)) != -1;) {
    if (code == kOptionHelp) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (code == kOptionVersion) {
      PrintVersion(tool);
      return 0;
    }
    std::fprintf(stderr, "%s: %s\n%s", tool, OptionError(code, argv).c_str(), usage);
    return 2;
  }
  return -1;
}
