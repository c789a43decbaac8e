/*
 * Turns argv into a ToolCommandLine and converts option texts to numbers and rectangles. The
 * parser runs first: it stores the text of each option by its code, reads settings straight into
 * line->settings, and checks the positionals and missing settings once the options are done.
 * NumberOption then works from the stored texts, while ParseImageRectangle takes its text directly
 * from the caller. Parsing errors are printed here, whereas the two converters hand a message
 * back.
 */
#include "tools/reference/ToolOptions.h"

#include <cstdio>

int ParseToolCommandLine(int argc, char** argv, const char* tool, const char* usage,
                         size_t positionals, std::vector<option> toolOptions, bool withSettings,
                         ToolCommandLine* line) {
  const std::vector<option> longOptions = LongOptions(std::move(toolOptions), withSettings);
  const std::string text =
      withSettings ? std::string(usage) + "settings:\n" + SettingsHelp() : usage;
  const std::string shortOptions = ShortOptions("h");
  auto refuse = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", tool, message.c_str(), text.c_str());
    return 2;
  };
  for (int code;
       (code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
    if (code == '?' || code == ':') return refuse(OptionError(code, argv));
    if (code == kOptionHelp) {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    if (code == kOptionVersion) {
      PrintVersion(tool);
      return 0;
    }
    // Checked before storing, since the assignment below would silently replace the first value.
    if (line->values.count(code) != 0) return refuse(GivenTwiceError(argv));
    // optarg is null for an option that takes no argument, and a std::string must not be built
    // from null.
    line->values[code] = optarg != nullptr ? optarg : "";
    // Setting codes are consecutive from kOptionSetting, so the difference is the setting's index.
    if (code >= kOptionSetting && code < kOptionSetting + kSettingCount) {
      std::string error;
      if (!ParseSetting(code, optarg, &line->settings, &error)) return refuse(error);
      line->settingGiven[code - kOptionSetting] = true;
    }
  }
  for (int i = optind; i < argc; ++i) line->positional.push_back(argv[i]);
  if (line->positional.size() != positionals) {
    std::fputs(text.c_str(), stderr);
    return 2;
  }
  for (int i = 0; i < kSettingCount && withSettings; ++i) {
    if (!line->settingGiven[i])
      return refuse(std::string("--") + kSettingTexts[i].option + " missing");
  }
  return -1;
}

bool NumberOption(const ToolCommandLine& line, int code, const char* name, int32_t low,
                  int32_t high, int32_t* value, std::string* error) {
  const auto given = line.values.find(code);
  // Absence counts as success, so the caller must load the default into *value beforehand.
  if (given == line.values.end()) return true;
  int64_t parsed = 0;
  if (!ParseNumber(std::string("--") + name, given->second.c_str(), low, high, &parsed, error))
    return false;
  *value = int32_t(parsed);
  return true;
}

bool ParseImageRectangle(const std::string& text, int32_t width, int32_t height, Rect* rect,
                         std::string* error) {
  int32_t v[4];
  if (!ParseRectangle("--rect", text.c_str(), v, error)) return false;
  // The order is top, left, bottom, right: "0,0,10,20" needs a height of at least 10 and a width
  // of at least 20. Equal edges pass, so an empty rectangle is accepted.
  if (v[0] < 0 || v[0] > v[2] || v[2] > height || v[1] < 0 || v[1] > v[3] || v[3] > width) {
    *error = "--rect " + text + " does not lie inside the " + std::to_string(width) + " x " +
             std::to_string(height) + " image";
    return false;
  }
  *rect = Rect{int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3])};
  return true;
}
