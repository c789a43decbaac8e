// The filter's parameter set, the 300-byte block that carries it, and the length-prefixed strings
// used for names and paths. Portable: plain memory only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/UserTexts.h"

// A length byte (0..255) followed by that many characters; no terminator.
using ShortString = uint8_t[256];

void CopyShortString(const uint8_t* source, uint8_t* destination);
void AppendShortString(const uint8_t* source, uint8_t* destination);
bool ShortStringsEqual(const uint8_t* a, const uint8_t* b);
int32_t ShortStringToCString(const uint8_t* source, char* destination);
int32_t CStringToShortString(const char* source, uint8_t* destination);

enum FilterSettingIndex : int32_t {
  kSettingSize = 0,
  kSettingReduction = 1,
  kSettingMidTones = 2,
  kSettingColors = 3,
  kSettingCount = 4,
};
static_assert(sizeof(kSettingTexts) / sizeof(kSettingTexts[0]) == kSettingCount,
              "one text for each setting");

// Size, Reduction, Mid Tones, Colors, in that order: kSettingTexts gives their ranges and
// defaults.
struct FilterSettings {
  int32_t value[kSettingCount];
};

struct ParameterSet {
  int32_t showDialog;  // non-zero: the next Start step shows the dialog
  ShortString name;
  FilterSettings settings;
};

struct ParameterBlock {
  uint32_t signature;      // 'HUSH'
  uint32_t recordType;     // 'Prms'
  int32_t formatVersion;   // 3
  uint32_t editionTag;     // 'std '
  int32_t editionNumber;   // 100
  uint32_t reserved;       // never interpreted
  ParameterSet set;
};

static_assert(sizeof(FilterSettings) == 16, "FilterSettings layout");
static_assert(sizeof(ParameterSet) == 276 && offsetof(ParameterSet, name) == 4 &&
              offsetof(ParameterSet, settings) == 260, "ParameterSet layout");
static_assert(sizeof(ParameterBlock) == 300 && offsetof(ParameterBlock, recordType) == 4 &&
              offsetof(ParameterBlock, formatVersion) == 8 &&
              offsetof(ParameterBlock, editionTag) == 12 &&
              offsetof(ParameterBlock, editionNumber) == 16 &&
              offsetof(ParameterBlock, reserved) == 20 && offsetof(ParameterBlock, set) == 24 &&
              offsetof(ParameterBlock, set.name) == 28 &&
              offsetof(ParameterBlock, set.settings.value[0]) == 284 &&
              offsetof(ParameterBlock, set.settings.value[3]) == 296,
              "ParameterBlock layout");

constexpr uint32_t kBlockSignature = 0x48555348;   // 'HUSH'
constexpr uint32_t kBlockRecordType = 0x50726D73;  // 'Prms'
constexpr int32_t kBlockFormatVersion = 3;
constexpr uint32_t kBlockEditionTag = 0x73746420;  // 'std '
constexpr int32_t kBlockEditionNumber = 100;

void ResetParameterSet(ParameterSet& set);
void CopyParameterSet(const ParameterSet& source, ParameterSet& destination);
void ClampParameterSet(ParameterSet& set);
void FillBlockHeader(ParameterBlock& block);

// The process-wide current set: the settings of the whole program.
ParameterSet& CurrentParameterSet();
void ResetCurrentParameters();
int32_t ShowDialogRequested();
void SetShowDialog(int32_t value);
