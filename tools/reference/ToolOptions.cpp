#include "tools/reference/ToolOptions.h"

#include <cstdlib>
#include <cstring>

namespace {

// A whole decimal integer (optional sign), nothing else.
bool ParseInteger(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool ParseToolArguments(int argc, char** argv, const char* const* knownOptions,
                        ToolArguments* arguments, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strncmp(argument, "--", 2) != 0 || argument[2] == '\0') {
      arguments->positional.push_back(argument);
      continue;
    }
    std::string name = argument + 2;
    bool known = false;
    for (const char* const* k = knownOptions; *k != nullptr; ++k) known = known || name == *k;
    if (!known) {
      *error = "unknown option --" + name;
      return false;
    }
    if (FindOption(*arguments, name.c_str()) != nullptr) {
      *error = "option --" + name + " given twice";
      return false;
    }
    if (i + 1 >= argc) {
      *error = "option --" + name + " needs a value";
      return false;
    }
    arguments->optionNames.push_back(name);
    arguments->optionValues.push_back(argv[++i]);
  }
  return true;
}

const std::string* FindOption(const ToolArguments& arguments, const char* name) {
  for (size_t i = 0; i < arguments.optionNames.size(); ++i) {
    if (arguments.optionNames[i] == name) return &arguments.optionValues[i];
  }
  return nullptr;
}

bool IntegerOption(const ToolArguments& arguments, const char* name, int32_t low, int32_t high,
                   int32_t* value, std::string* error) {
  const std::string* text = FindOption(arguments, name);
  if (text == nullptr) return true;
  int64_t parsed = 0;
  if (!ParseInteger(*text, &parsed) || parsed < low || parsed > high) {
    *error = "--" + std::string(name) + " needs an integer from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not \"" + *text + "\"";
    return false;
  }
  *value = int32_t(parsed);
  return true;
}

bool FilterSettingsOptions(const ToolArguments& arguments, FilterSettings* settings,
                           std::string* error) {
  return IntegerOption(arguments, "size", 1, 10, &settings->value[kSettingSize], error) &&
         IntegerOption(arguments, "reduction", 0, 100, &settings->value[kSettingReduction],
                       error) &&
         IntegerOption(arguments, "midtones", 0, 100, &settings->value[kSettingMidTones], error) &&
         IntegerOption(arguments, "colors", 0, 100, &settings->value[kSettingColors], error);
}

bool ParseRectangle(const std::string& text, int32_t width, int32_t height, Rect* rect,
                    std::string* error) {
  int64_t v[4] = {0, 0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',', start);
    bool last = i == 3;
    if (last != (comma == std::string::npos) ||
        !ParseInteger(text.substr(start, last ? std::string::npos : comma - start), &v[i])) {
      *error = "--rect needs TOP,LEFT,BOTTOM,RIGHT, not \"" + text + "\"";
      return false;
    }
    start = comma + 1;
  }
  if (v[0] < 0 || v[0] > v[2] || v[2] > height || v[1] < 0 || v[1] > v[3] || v[3] > width) {
    *error = "--rect " + text + " does not lie inside the " + std::to_string(width) + " x " +
             std::to_string(height) + " image";
    return false;
  }
  rect->top = int16_t(v[0]);
  rect->left = int16_t(v[1]);
  rect->bottom = int16_t(v[2]);
  rect->right = int16_t(v[3]);
  return true;
}
