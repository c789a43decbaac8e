// The 300-byte record of parameter files and of the last-used settings file: a ParameterBlock
// with every integer big-endian. Packing, unpacking and the header checks work on plain memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ResultCodes.h"
#include "params/ParameterRecord.h"

constexpr int32_t kFileRecordSize = 300;
// The reserved word of the records that the parameter-file writer creates.
constexpr uint32_t kParameterFileReserved = 0;
// The longest file-name part that a saved record's name field takes; longer names are cut.
constexpr int32_t kSavedNameLength = 31;

// Outcome of the header checks: 0, or the string id of the warning that refuses the file.
enum FileRecordCheck : int32_t {
  kRecordAccepted = 0,
  kRecordForeignSignature = kForeignRecordString,
  kRecordUnknownType = kUnknownRecordTypeString,
  kRecordUnreadableVersion = kUnreadableRecordVersionString,
};

// Reverses the four bytes of a 32-bit word; source and destination may be the same.
void Swap32(const void* source, void* destination);
// Swap32 on each of the six header words.
void SwapBlockHeader(const ParameterBlock& source, ParameterBlock& destination);
// Swapped flag and settings, the name copied: converts a set from file to native order and back.
void CopyParameterSetSwapped(const ParameterSet& source, ParameterSet& destination);

// Tests a header in native order: signature, then record type, then format version.
int32_t CheckRecordHeader(const ParameterBlock& record);

// Takes the first `length` bytes of a file as a record (bytes it lacks count as zero), turns the
// header to native order and checks it. The set stays in file order.
int32_t UnpackFileRecord(const uint8_t* bytes, size_t length, ParameterBlock& record);

// A parameter file's record from a set in native order, with `fileName` in the name field.
void PackParameterFileRecord(const ParameterSet& set, const uint8_t* fileName, uint8_t* bytes);
// A last-used settings record from a host block in native order, its own header included.
void PackLastUsedRecord(const ParameterBlock& block, uint8_t* bytes);

// The file-name part of `path` from the file dialog's offset to the end, cut to 31 characters.
// An offset outside the path falls back to the name after the last folder separator.
void FileNamePart(const char* path, int32_t fileNameOffset, uint8_t* name);

// Appends `part` to the path only when the result fits in 255 characters; false otherwise.
bool AppendPathPart(const uint8_t* part, uint8_t* path);
