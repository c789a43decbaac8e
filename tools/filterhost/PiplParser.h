// Reading a module's PiPL resource: the property list that tells a host what a plug-in is and how
// to call it. Portable: works on the resource's bytes, every length checked against the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"

struct PiplFilterCase {
  uint8_t inputHandling;  // 0: the case cannot be filtered
  uint8_t outputHandling;
  uint8_t flags1;  // bit 0 set: do not copy the source into the destination before filtering
  uint8_t flags2;
};

constexpr uint8_t kFilterCaseDontCopySource = 0x01;

struct PiplProperty {
  OSType vendor;
  OSType key;
  int32_t id;
  int32_t length;   // as stored: the data's length, with or without its padding to 4 bytes
  uint32_t offset;  // of the data within the resource
};

struct PiplInfo {
  std::vector<PiplProperty> properties;  // in the order stored
  bool hasKind = false;
  OSType kind = 0;
  bool hasVersion = false;
  int32_t version = 0;
  bool hasPriority = false;
  int32_t priority = 0;
  bool hasName = false;
  std::string name;
  bool hasCategory = false;
  std::string category;
  bool hasEntryX86 = false;
  std::string entryX86;  // the entry point's export name for 32-bit Windows
  bool hasEntryX64 = false;
  std::string entryX64;
  bool hasModes = false;
  uint16_t modes = 0;  // mode n is bit 0x8000 >> n
  bool hasEnable = false;
  std::string enableExpression;
  bool hasFilterCases = false;
  PiplFilterCase filterCases[7] = {};  // indexed by filter case - 1
};

constexpr OSType kPiplKindFilter = FourCC("8BFM");

// How a host finds the next property. Most round the stored length up to a multiple of 4, which
// reads a list whether its lengths count the data's zero padding or not; some step by the stored
// length as it is, which reads only lists whose lengths count the padding.
enum class PiplStepping { kRoundedUp, kAsStored };

// Parses a PiPL resource, stepping from property to property as `stepping` says. On a malformed
// one, returns filterBadParameters with a message that names the fault and its byte offset;
// nothing is read outside [data, data + size).
int32_t ParsePipl(const uint8_t* data, size_t size, PiplStepping stepping, PiplInfo* info,
                  std::string* error);

// The four characters of a code, non-printable ones as '?'.
std::string FourCCText(OSType code);

// A readable listing of a parsed PiPL, one item a line, as `filterhost info` prints it.
std::string DescribePipl(const PiplInfo& info);

// True when the PiPL's modes include the image mode (an absent mode property allows all).
bool PiplSupportsMode(const PiplInfo& info, int16_t imageMode);
