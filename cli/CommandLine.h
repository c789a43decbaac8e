// The command line of every tool: GNU getopt_long over each tool's table of long options (glibc
// and MinGW-w64 both have it), and what the tools share: numbers checked against their ranges,
// the four settings' options and help from the settings table, and --help and --version
// answered the same way everywhere.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParameterRecord.h"

// getopt_long codes of the options every tool has, and of the settings (kOptionSetting + their
// index). Tools give their own options codes below kOptionVersion.
enum : int {
  kOptionHelp = 'h',
  kOptionVersion = 0x100,
  kOptionSetting = 0x110,
};

// The optstring for getopt_long: a leading ':' (a missing value comes back as ':', and nothing is
// printed) followed by the tool's short options.
std::string ShortOptions(const char* toolShortOptions);

// The tool's long options with the four settings' (each with a value), --help and --version,
// and the terminating entry.
std::vector<option> LongOptions(std::vector<option> toolOptions, bool withSettings);

// The message for getopt_long's '?' or ':' at argv[optind - 1]: the option as the user wrote
// it, unknown or lacking its value.
std::string OptionError(int code, char** argv);

// The message for an option that getopt_long has just returned a second time: the option as
// the user wrote it (before any '=VALUE'), "is given twice".
std::string GivenTwiceError(char** argv);

// "TOOL VERSION" on standard output.
void PrintVersion(const char* tool);

// The settings' lines of a --help text: option, meaning, range, unit and default.
std::string SettingsHelp();

// A whole decimal number in low..high, or false with "OPTION takes a whole number from LOW to
// HIGH, not 'TEXT'".
bool ParseNumber(const std::string& option, const char* text, int64_t low, int64_t high,
                 int64_t* value, std::string* error);

// The value of the setting whose code is `code` (kOptionSetting + index) into settings.
bool ParseSetting(int code, const char* text, FilterSettings* settings, std::string* error);

// TOP,LEFT,BOTTOM,RIGHT: four whole numbers in the host's 16-bit range, top, left, bottom, right.
bool ParseRectangle(const std::string& option, const char* text, int32_t values[4],
                    std::string* error);

// For a tool whose arguments are all positional: answers --help (the usage on standard output)
// and --version, and refuses any other option. Returns -1 when the tool goes on with argv[1..],
// otherwise its exit status.
int PositionalOnly(int argc, char** argv, const char* tool, const char* usage);
