/*
 * Converts parameter sets between memory and the big-endian file record, and cuts or joins the
 * length-prefixed names that go with them. Both packers build a zeroed local block and copy it out
 * whole. UnpackFileRecord swaps and checks just the header, so the set still needs
 * CopyParameterSetSwapped before use.
 */
#include "params/FileRecord.h"

#include <cstring>

void Swap32(const void* source, void* destination) {
  uint8_t bytes[4];
  // All four bytes are read before one is written, which makes in-place swapping work; memcpy also
  // accepts unaligned addresses.
  std::memcpy(bytes, source, 4);
  const uint8_t swapped[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
  std::memcpy(destination, swapped, 4);
}

void SwapBlockHeader(const ParameterBlock& source, ParameterBlock& destination) {
  Swap32(&source.signature, &destination.signature);
  Swap32(&source.recordType, &destination.recordType);
  Swap32(&source.formatVersion, &destination.formatVersion);
  Swap32(&source.editionTag, &destination.editionTag);
  Swap32(&source.editionNumber, &destination.editionNumber);
  Swap32(&source.reserved, &destination.reserved);
}

void CopyParameterSetSwapped(const ParameterSet& source, ParameterSet& destination) {
  Swap32(&source.showDialog, &destination.showDialog);
  CopyShortString(source.name, destination.name);
  for (int32_t i = 0; i < kSettingCount; ++i) {
    Swap32(&source.settings.value[i], &destination.settings.value[i]);
  }
}

int32_t CheckRecordHeader(const ParameterBlock& record) {
  if (record.signature != kBlockSignature) return kRecordForeignSignature;
  if (record.recordType != kBlockRecordType) return kRecordUnknownType;
  if (record.formatVersion != kBlockFormatVersion) return kRecordUnreadableVersion;
  return kRecordAccepted;
}

int32_t UnpackFileRecord(const uint8_t* bytes, size_t length, ParameterBlock& record) {
  std::memset(&record, 0, sizeof record);
  // Longer input is cut at the record size.
  std::memcpy(&record, bytes, length < sizeof record ? length : sizeof record);
  // Must precede the check, whose constants are in native order.
  SwapBlockHeader(record, record);
  return CheckRecordHeader(record);
}

void PackParameterFileRecord(const ParameterSet& set, const uint8_t* fileName, uint8_t* bytes) {
  ParameterBlock record;
  std::memset(&record, 0, sizeof record);
  FillBlockHeader(record);
  record.reserved = kParameterFileReserved;
  SwapBlockHeader(record, record);
  CopyParameterSetSwapped(set, record.set);
  // Replaces the name that the set copy has just brought along, so it has to come second.
  CopyShortString(fileName, record.set.name);
  std::memcpy(bytes, &record, sizeof record);
}

void PackLastUsedRecord(const ParameterBlock& block, uint8_t* bytes) {
  ParameterBlock record;
  std::memset(&record, 0, sizeof record);
  SwapBlockHeader(block, record);
  CopyParameterSetSwapped(block.set, record.set);
  std::memcpy(bytes, &record, sizeof record);
}

void FileNamePart(const char* path, int32_t fileNameOffset, uint8_t* name) {
  const size_t pathLength = std::strlen(path);
  size_t start = 0;
  // An offset equal to the length passes and gives an empty name.
  if (fileNameOffset >= 0 && size_t(fileNameOffset) <= pathLength) {
    start = size_t(fileNameOffset);
  } else {
    for (size_t i = 0; i < pathLength; ++i) {
      // The last separator wins: "C:\sets\a" starts at 8.
      if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
    }
  }
  size_t length = pathLength - start;
  if (length > size_t(kSavedNameLength)) length = kSavedNameLength;
  name[0] = uint8_t(length);
  std::memcpy(name + 1, path + start, length);
}

bool AppendPathPart(const uint8_t* part, uint8_t* path) {
  // Tested beforehand because AppendShortString would cut the part; on false the path is
  // unchanged.
  if (int32_t(path[0]) + int32_t(part[0]) > 255) return false;
  AppendShortString(part, path);
  return true;
}
