/*
 * Decodes the bytes of a PiPL into a PiplInfo and answers questions about the result. ParsePipl
 * checks the header, then walks the properties with one running offset, checks that each one's
 * data lies inside the resource and only then has ParseProperty decode it. Every fault goes
 * through Fail, which stores the message and supplies the result code. The listing and the mode
 * test work on the finished PiplInfo and never touch the bytes again.
 */
#include "PiplParser.h"

#include <cstdio>
#include <cstring>

namespace {

// Put together byte by byte because the fields need not be aligned: the first property starts at
// byte 10, which is no multiple of 4.
uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Returns the code so that a caller can report and leave in one statement; error may be null.
int32_t Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return filterBadParameters;
}

std::string At(size_t offset) { return " at byte " + std::to_string(offset); }

// A C string property: up to the first zero byte, or the whole data when there is none.
std::string CString(const uint8_t* data, int32_t length) {
  // length must not be negative, which ParsePipl has checked; a length of 0 finds no zero byte and
  // gives an empty string.
  const void* zero = std::memchr(data, 0, size_t(length));
  const size_t size = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size_t(length);
  return std::string(reinterpret_cast<const char*>(data), size);
}

// data must hold property.length bytes. A has flag is set only once the length checks of its key
// have passed. When a key occurs twice, the later value replaces the earlier one, though both stay
// in the property list.
int32_t ParseProperty(const PiplProperty& property, const uint8_t* data, PiplInfo* info,
                      std::string* error) {
  const std::string where = "property '" + FourCCText(property.key) + "'" + At(property.offset);
  const int32_t length = property.length;
  // Gives noErr, which is 0, when the data is long enough, so the if statements below return only
  // on a fault.
  auto need = [&](int32_t minimum) {
    return length >= minimum
               ? noErr
               : Fail(error, where + ": " + std::to_string(length) + " bytes, at least " +
                                 std::to_string(minimum) + " expected");
  };
  switch (property.key) {
    case FourCC("kind"):
      if (int32_t result = need(4)) return result;
      info->hasKind = true;
      info->kind = ReadLE32(data);
      return noErr;
    case FourCC("vers"):
      if (int32_t result = need(4)) return result;
      info->hasVersion = true;
      info->version = int32_t(ReadLE32(data));
      return noErr;
    case FourCC("prty"):
      if (int32_t result = need(4)) return result;
      info->hasPriority = true;
      info->priority = int32_t(ReadLE32(data));
      return noErr;
    case FourCC("name"):
    case FourCC("catg"): {
      if (int32_t result = need(1)) return result;
      // The first byte counts the characters after it. With a length of 6, a count of 5 fits and a
      // count of 6 is refused; bytes beyond the counted ones are ignored. The check for at least 1
      // byte must come first, or data[0] could lie outside the property.
      if (data[0] > length - 1)
        return Fail(error, where + ": string of " + std::to_string(data[0]) + " characters in " +
                               std::to_string(length - 1) + " bytes");
      const std::string text(reinterpret_cast<const char*>(data + 1), data[0]);
      if (property.key == FourCC("name")) {
        info->hasName = true;
        info->name = text;
      } else {
        info->hasCategory = true;
        info->category = text;
      }
      return noErr;
    }
    case FourCC("wx86"):
      info->hasEntryX86 = true;
      info->entryX86 = CString(data, length);
      return noErr;
    case FourCC("8664"):
      info->hasEntryX64 = true;
      info->entryX64 = CString(data, length);
      return noErr;
    case FourCC("mode"):
      if (int32_t result = need(2)) return result;
      info->hasModes = true;
      // High byte first, unlike the 32-bit values: the bytes 10 00 (hex) give 0x1000, which is
      // 0x8000 >> 3, so mode 3 (RGB) is supported.
      info->modes = uint16_t((data[0] << 8) | data[1]);
      return noErr;
    case FourCC("enbl"):
      info->hasEnable = true;
      info->enableExpression = CString(data, length);
      return noErr;
    case FourCC("fici"):
      // Seven cases of 4 bytes make 28; case 4, at index 3, takes bytes 12 to 15. Longer data is
      // accepted and its tail ignored.
      if (int32_t result = need(28)) return result;
      info->hasFilterCases = true;
      for (int i = 0; i < 7; ++i)
        info->filterCases[i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
      return noErr;
    default:
      return noErr;  // listed, not interpreted
  }
}

// Indexed by image mode, the same number that shifts 0x8000 in the mode mask, so the order must
// not change.
const char* const kModeNames[16] = {
    "Bitmap", "Grayscale",    "Indexed",           "RGB",      "CMYK",   "HSL",
    "HSB",    "Multichannel", "Duotone",           "Lab",      "Gray16", "RGB48",
    "Lab48",  "CMYK64",       "Deep multichannel", "Duotone16"};

// Same order as PiplInfo::filterCases: index 0 is filter case 1.
const char* const kFilterCaseNames[7] = {"flat image, no selection",
                                         "flat image, with selection",
                                         "floating selection",
                                         "editable transparency, no selection",
                                         "editable transparency, with selection",
                                         "protected transparency, no selection",
                                         "protected transparency, with selection"};

}  // namespace

// Starts with the highest byte. As ParsePipl reads codes low byte first, a key stored as the bytes
// "dnik" is shown as "kind".
std::string FourCCText(OSType code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // Where char is signed, bytes from 0x80 up turn negative and fail the lower bound, so they
    // become '?' as well.
    const char c = char((code >> shift) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return text;
}

// info is reset before any check, so after a failure it holds only what was read ahead of the
// fault.
int32_t ParsePipl(const uint8_t* data, size_t size, PiplStepping stepping, PiplInfo* info,
                  std::string* error) {
  *info = PiplInfo();
  if (!data || size < 10)
    return Fail(error,
                "PiPL of " + std::to_string(size) + " bytes: shorter than its 10-byte header");
  const int16_t signature = int16_t(data[0] | (data[1] << 8));
  const int32_t version = int32_t(ReadLE32(data + 2));
  const int32_t count = int32_t(ReadLE32(data + 6));
  if (signature != 1)
    return Fail(error, "PiPL signature " + std::to_string(signature) + ", 1 expected");
  if (version != 0) return Fail(error, "PiPL version " + std::to_string(version) + ", 0 expected");
  // Each property takes at least its 16-byte header, which bounds the count before the loop
  // starts: 42 bytes leave room for (42 - 10) / 16 = 2, so a count of 3 is refused. Dividing the
  // size avoids a product that could overflow.
  if (count < 0 || size_t(count) > (size - 10) / 16)
    return Fail(error, "PiPL property count " + std::to_string(count) +
                           " does not fit in the resource's " + std::to_string(size) + " bytes");
  // Stepping by the lengths as stored, a length that leaves out its padding lands the next
  // property inside that padding: a fault found after it names it as the likely cause.
  std::string unpadded;
  // Adds the padding hint, if one was noted, to the message that Fail has just stored; the result
  // passes through unchanged.
  auto refuse = [&](int32_t result) {
    if (error && !unpadded.empty()) *error += "; " + unpadded;
    return result;
  };
  // Offset of the next unread byte. It never exceeds size, so size - at below cannot wrap around.
  size_t at = 10;
  for (int32_t i = 0; i < count; ++i) {
    if (size - at < 16)
      return refuse(Fail(error, "property " + std::to_string(i + 1) + " of " +
                                    std::to_string(count) + At(at) +
                                    ": the resource ends inside its 16-byte header"));
    PiplProperty property;
    property.vendor = ReadLE32(data + at);
    property.key = ReadLE32(data + at + 4);
    property.id = int32_t(ReadLE32(data + at + 8));
    property.length = int32_t(ReadLE32(data + at + 12));
    property.offset = uint32_t(at + 16);
    at += 16;
    // The sign is tested before the cast, since a negative length would turn into a huge size_t.
    if (property.length < 0 || size_t(property.length) > size - at)
      return refuse(Fail(error, "property '" + FourCCText(property.key) + "'" + At(at - 16) +
                                    ": length " + std::to_string(property.length) +
                                    " exceeds the " + std::to_string(size - at) + " bytes left"));
    if (int32_t result = ParseProperty(property, data + at, info, error)) return refuse(result);
    info->properties.push_back(property);
    if (stepping == PiplStepping::kAsStored) {
      // Only the first such property is noted, because whatever follows it may already be misread.
      // The last one is left out, as no property comes after it. Example: data of length 5 at byte
      // 26 puts the next header at 31, where rounding up would put it at 34.
      if (property.length % 4 != 0 && unpadded.empty() && i + 1 < count)
        unpadded = "property '" + FourCCText(property.key) + "'" + At(at - 16) + " has length " +
                   std::to_string(property.length) +
                   ", not a multiple of 4: stepping by it as stored leads into its padding";
      at += size_t(property.length);
      continue;
    }
    // The data is padded to a multiple of 4; the last property's padding may be missing.
    const size_t padded = (size_t(property.length) + 3) & ~size_t(3);
    // A length of 5 steps by 8. If just those 5 bytes are left, the step is 5 and at ends equal to
    // size; should another property still be due, the header check at the top of the loop reports
    // it.
    at += padded <= size - at ? padded : size_t(property.length);
  }
  return noErr;
}

// The range is tested before the shift, because shifting by a negative or too large count is
// undefined.
bool PiplSupportsMode(const PiplInfo& info, int16_t imageMode) {
  if (!info.hasModes) return true;
  return imageMode >= 0 && imageMode < 16 && (info.modes & (0x8000 >> imageMode)) != 0;
}

std::string DescribePipl(const PiplInfo& info) {
  std::string text;
  char line[256];
  auto add = [&](const char* label, const std::string& value) {
    text += std::string(label) + ": " + value + "\n";
  };
  add("kind", info.hasKind ? "'" + FourCCText(info.kind) + "'" +
                                 (info.kind == kPiplKindFilter ? " (filter)" : "")
                           : "(none)");
  add("name", info.hasName ? "\"" + info.name + "\"" : "(none)");
  add("category", info.hasCategory ? "\"" + info.category + "\"" : "(none)");
  if (info.hasVersion) {
    // The upper 16 bits are the major number and the lower 16 the minor one: 0x00040001 prints as
    // 4.1.
    std::snprintf(line, sizeof line, "%d.%d", int(info.version >> 16), int(info.version & 0xFFFF));
    add("version", line);
  }
  if (info.hasPriority) add("priority", std::to_string(info.priority));
  add("entry point (wx86)", info.hasEntryX86 ? info.entryX86 : "(none)");
  if (info.hasEntryX64) add("entry point (8664)", info.entryX64);
  if (info.hasModes) {
    std::string modes;
    for (int mode = 0; mode < 16; ++mode)
      if (info.modes & (0x8000 >> mode))
        modes += std::string(modes.empty() ? "" : ", ") + kModeNames[mode];
    std::snprintf(line, sizeof line, "0x%04X", unsigned(info.modes));
    add("modes", std::string(line) + " (" + (modes.empty() ? "none" : modes) + ")");
  } else {
    add("modes", "(no mode property)");
  }
  add("enable", info.hasEnable ? "\"" + info.enableExpression + "\"" : "(none)");
  if (info.hasFilterCases) {
    text += "filter cases: input output flags1 flags2\n";
    for (int i = 0; i < 7; ++i) {
      const PiplFilterCase& c = info.filterCases[i];
      // A zero in either handling byte takes precedence over the copy flag, so a case that cannot
      // be filtered gets only that remark. The row is built in a fixed buffer, which its short
      // names and small numbers do not fill.
      std::snprintf(line, sizeof line, "  %d %-40s %3u %3u 0x%02X 0x%02X%s\n", i + 1,
                    kFilterCaseNames[i], unsigned(c.inputHandling), unsigned(c.outputHandling),
                    unsigned(c.flags1), unsigned(c.flags2),
                    c.inputHandling == 0 || c.outputHandling == 0 ? " (cannot filter)"
                    : (c.flags1 & kFilterCaseDontCopySource)      ? " (source not copied)"
                                                                  : "");
      text += line;
    }
  } else {
    text += "filter cases: (none)\n";
  }
  text += "properties: " + std::to_string(info.properties.size()) + "\n";
  for (const PiplProperty& p : info.properties) {
    std::snprintf(line, sizeof line, "  '%s' '%s' id %d, %d bytes\n", FourCCText(p.vendor).c_str(),
                  FourCCText(p.key).c_str(), int(p.id), int(p.length));
    text += line;
  }
  return text;
}
