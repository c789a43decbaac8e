/* Everything a user reads of the settings and of a refusal, in one place: the four settings'
   names, ranges and defaults, and the texts of the plug-in's string table. The resource compiler
   reads this header as C for the string table and the dialog's range labels; the plug-in's code,
   the batch tool and the reference tools read the same macros through the C++ part below. In the
   texts, \r breaks a warning box's line. */
#ifndef HUSHGRAIN_BASE_USER_TEXTS_H
#define HUSHGRAIN_BASE_USER_TEXTS_H

#define HG_STRINGIFY2(x) #x
#define HG_STRINGIFY(x) HG_STRINGIFY2(x)

/* The settings: lowest, highest and default value, in the order of their index. */
#define HG_SIZE_LOW 1
#define HG_SIZE_HIGH 10
#define HG_SIZE_DEFAULT 4
#define HG_REDUCTION_LOW 0
#define HG_REDUCTION_HIGH 100
#define HG_REDUCTION_DEFAULT 20
#define HG_MIDTONES_LOW 0
#define HG_MIDTONES_HIGH 100
#define HG_MIDTONES_DEFAULT 0
#define HG_COLORS_LOW 0
#define HG_COLORS_HIGH 100
#define HG_COLORS_DEFAULT 0

/* The dialog's labels beside the edit boxes. */
#define HG_RANGE_LABEL(unit, low, high) unit " ( " HG_STRINGIFY(low) " - " HG_STRINGIFY(high) " )"
#define HG_SIZE_LABEL HG_RANGE_LABEL("pixels", HG_SIZE_LOW, HG_SIZE_HIGH)
#define HG_REDUCTION_LABEL HG_RANGE_LABEL("%", HG_REDUCTION_LOW, HG_REDUCTION_HIGH)
#define HG_MIDTONES_LABEL HG_RANGE_LABEL("%", HG_MIDTONES_LOW, HG_MIDTONES_HIGH)
#define HG_COLORS_LABEL HG_RANGE_LABEL("%", HG_COLORS_LOW, HG_COLORS_HIGH)

/* The string table, by id. */
#define HG_TEXT_1011 \
  "This plug-in is incompatible with Windows NT and Windows 2000. \rIt will only run with " \
  "Windows 98 or higher."
#define HG_TEXT_2010 "This plug-in encountered unknown parameters."
#define HG_TEXT_2011 \
  "This plug-in encountered incompatible parameters. \rThese parameters were created by a " \
  "different plug-in."
#define HG_TEXT_2012 \
  "This plug-in encountered incompatible parameters. \rThe filetype of these parameters is " \
  "unknown."
#define HG_TEXT_2013 \
  "This plug-in encountered incompatible parameters. \rThis version of parameters can not be " \
  "read."
#define HG_TEXT_2200 "This application is incompatible with this plugin."
#define HG_TEXT_2201 \
  "This application is incompatible with this plugin. \rThe host application does not support " \
  "color services."
#define HG_TEXT_16000 "Hushgrain"
#define HG_TEXT_16996 \
  "This plug-in requires a host that supplies image data on request (advanceState)"
#define HG_TEXT_16997 "This plug-in requires Adobe Photoshop 2.5 or later functionality"
#define HG_TEXT_16998 "This plug-in is incompatible with this version of the host program"
#define HG_TEXT_16999 "This plug-in requires Adobe Photoshop 2.5.2 or later functionality"

#if defined(__cplusplus) && !defined(RC_INVOKED)
#include <cstdint>
#include <string>

/* A setting as users meet it: its name in the dialog, its command-line option, its range and
   default, its unit and what it does. */
struct SettingText {
  const char* name;
  const char* option;
  int32_t low, high, fallback;
  const char* unit;
  const char* meaning;
};

constexpr SettingText kSettingTexts[4] = {
    {"Size", "size", HG_SIZE_LOW, HG_SIZE_HIGH, HG_SIZE_DEFAULT, "pixels",
     "radius of the luminance smoothing"},
    {"Reduction", "reduction", HG_REDUCTION_LOW, HG_REDUCTION_HIGH, HG_REDUCTION_DEFAULT, "%",
     "how large a luminance change may be smoothed away"},
    {"Mid Tones", "midtones", HG_MIDTONES_LOW, HG_MIDTONES_HIGH, HG_MIDTONES_DEFAULT, "%",
     "strength in the mid tones"},
    {"Colors", "colors", HG_COLORS_LOW, HG_COLORS_HIGH, HG_COLORS_DEFAULT, "%",
     "how large a colour deviation may be pulled in"},
};

/* The string table's text of an id, or null for an id without one. */
constexpr const char* UserText(int32_t id) {
  switch (id) {
    case 1011: return HG_TEXT_1011;
    case 2010: return HG_TEXT_2010;
    case 2011: return HG_TEXT_2011;
    case 2012: return HG_TEXT_2012;
    case 2013: return HG_TEXT_2013;
    case 2200: return HG_TEXT_2200;
    case 2201: return HG_TEXT_2201;
    case 16000: return HG_TEXT_16000;
    case 16996: return HG_TEXT_16996;
    case 16997: return HG_TEXT_16997;
    case 16998: return HG_TEXT_16998;
    case 16999: return HG_TEXT_16999;
    default: return nullptr;
  }
}

/* A text of the string table on one line, for a terminal: the box's line breaks go, the space
   before each stays. */
inline std::string OneLineText(const char* text) {
  std::string line;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '\r') line.push_back(*c);
  return line;
}
#endif

#endif
