// Command-line parsing shared by the native tools: positional arguments and "--name value" options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"
#include "params/ParameterRecord.h"

struct ToolArguments {
  std::vector<std::string> positional;
  std::vector<std::string> optionNames;   // without the leading "--"
  std::vector<std::string> optionValues;  // the value given after each name
};

// Splits argv[1..] into positional arguments and options. Every option takes one value; names not
// in knownOptions (a null-terminated list) and options given twice are refused.
bool ParseToolArguments(int argc, char** argv, const char* const* knownOptions,
                        ToolArguments* arguments, std::string* error);

// The value of an option, or null when it was not given.
const std::string* FindOption(const ToolArguments& arguments, const char* name);

// Reads an integer option in low..high into *value; an absent option leaves *value as it is.
bool IntegerOption(const ToolArguments& arguments, const char* name, int32_t low, int32_t high,
                   int32_t* value, std::string* error);

// Reads --size, --reduction, --midtones and --colors into settings (absent ones keep their value).
bool FilterSettingsOptions(const ToolArguments& arguments, FilterSettings* settings,
                           std::string* error);

// Parses "TOP,LEFT,BOTTOM,RIGHT" and checks 0 <= top <= bottom <= height, 0 <= left <= right <=
// width.
bool ParseRectangle(const std::string& text, int32_t width, int32_t height, Rect* rect,
                    std::string* error);
