// The parameter record: length-prefixed strings, defaults, clamping, the block header and the
// process-wide current set.
#include "params/ParameterRecord.h"

namespace {

// The program's one current set; reset by ResetCurrentParameters.
ParameterSet currentSet;

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

void CopyShortString(const uint8_t* source, uint8_t* destination) {
  const uint8_t length = source[0];
  destination[0] = length;
  // Last character first, so that a copy one byte further into the same buffer stays intact.
  for (int32_t i = length; i >= 1; --i) destination[i] = source[i];
}

void AppendShortString(const uint8_t* source, uint8_t* destination) {
  const int32_t oldLength = destination[0];
  int32_t count = source[0];
  if (oldLength + count > 255) count = 255 - oldLength;
  for (int32_t i = 1; i <= count; ++i) destination[oldLength + i] = source[i];
  destination[0] = uint8_t(oldLength + count);
}

bool ShortStringsEqual(const uint8_t* a, const uint8_t* b) {
  // Covers a's length byte and characters only; b's bytes beyond them are never read.
  for (int32_t i = 0; i <= a[0]; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

int32_t ShortStringToCString(const uint8_t* source, char* destination) {
  const int32_t length = source[0];
  for (int32_t i = 0; i < length; ++i) destination[i] = char(source[i + 1]);
  destination[length] = '\0';
  return length;
}

int32_t CStringToShortString(const char* source, uint8_t* destination) {
  int32_t length = 0;
  while (length < 255 && source[length] != '\0') ++length;
  // Last character first, so that source and destination may be the same buffer.
  for (int32_t i = length; i >= 1; --i) destination[i] = uint8_t(source[i - 1]);
  destination[0] = uint8_t(length);
  return length;
}

void ResetParameterSet(ParameterSet& set) {
  set.showDialog = 1;
  CStringToShortString("Untitled parameters", set.name);
  for (int32_t i = 0; i < kSettingCount; ++i) set.settings.value[i] = kSettingTexts[i].fallback;
}

void CopyParameterSet(const ParameterSet& source, ParameterSet& destination) {
  destination.showDialog = source.showDialog;
  CopyShortString(source.name, destination.name);
  for (int32_t i = 0; i < kSettingCount; ++i) {
    destination.settings.value[i] = source.settings.value[i];
  }
}

void ClampParameterSet(ParameterSet& set) {
  for (int32_t i = 0; i < kSettingCount; ++i) {
    set.settings.value[i] =
        ClampInt(set.settings.value[i], kSettingTexts[i].low, kSettingTexts[i].high);
  }
}

void FillBlockHeader(ParameterBlock& block) {
  block.signature = kBlockSignature;
  block.recordType = kBlockRecordType;
  block.formatVersion = kBlockFormatVersion;
  block.editionTag = kBlockEditionTag;
  block.editionNumber = kBlockEditionNumber;
  // No reader interprets this word; we always write 0.
  block.reserved = 0;
}

ParameterSet& CurrentParameterSet() { return currentSet; }

void ResetCurrentParameters() { ResetParameterSet(currentSet); }

int32_t ShowDialogRequested() { return currentSet.showDialog; }

void SetShowDialog(int32_t value) { currentSet.showDialog = value; }
