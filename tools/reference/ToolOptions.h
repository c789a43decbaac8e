// The reference tools' command line, on the shared base: getopt_long over the tool's options
// (and the four settings' where the tool takes them), each option at most once, --help and
// --version answered.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "hostapi/HostInterface.h"
#include "params/ParameterRecord.h"

struct ToolCommandLine {
  std::vector<std::string> positional;
  std::map<int, std::string> values;  // the value of each option given, by its code
  FilterSettings settings = {{0, 0, 0, 0}};
  bool settingGiven[kSettingCount] = {false, false, false, false};
};

// Parses argv: `positionals` arguments, the tool's options and, withSettings, all four settings.
// Returns -1 when the tool goes on; otherwise the exit status, after the help or version (0) or a
// usage error with the usage (2) has been printed.
int ParseToolCommandLine(int argc, char** argv, const char* tool, const char* usage,
                         size_t positionals, std::vector<option> toolOptions, bool withSettings,
                         ToolCommandLine* line);

// The value of option `code` as a whole number in low..high into *value; an absent option leaves
// *value as it is.
bool NumberOption(const ToolCommandLine& line, int code, const char* name, int32_t low,
                  int32_t high, int32_t* value, std::string* error);

// Parses "TOP,LEFT,BOTTOM,RIGHT" and checks 0 <= top <= bottom <= height, 0 <= left <= right <=
// width.
bool ParseImageRectangle(const std::string& text, int32_t width, int32_t height, Rect* rect,
                         std::string* error);
