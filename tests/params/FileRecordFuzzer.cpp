// libFuzzer target: any bytes as a parameter file or last-used settings file. The reader must
// stay within its buffers, and an accepted record must survive repacking unchanged.
#include <cstdlib>
#include <cstring>

#include "params/FileRecord.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParameterBlock record;
  const int32_t check = UnpackFileRecord(data, size, record);
  Require(check == kRecordAccepted || check == kRecordForeignSignature ||
          check == kRecordUnknownType || check == kRecordUnreadableVersion);
  if (check != kRecordAccepted) return 0;

  // The set as a loader takes it, then written back both ways.
  ParameterSet set;
  CopyParameterSetSwapped(record.set, set);
  char name[256];
  Require(ShortStringToCString(set.name, name) == set.name[0]);

  uint8_t bytes[kFileRecordSize];
  PackParameterFileRecord(set, set.name, bytes);
  ParameterBlock again;
  Require(UnpackFileRecord(bytes, sizeof bytes, again) == kRecordAccepted);
  ParameterSet reread;
  CopyParameterSetSwapped(again.set, reread);
  Require(reread.showDialog == set.showDialog);
  Require(std::memcmp(reread.name, set.name, size_t(set.name[0]) + 1) == 0);
  Require(std::memcmp(&reread.settings, &set.settings, sizeof set.settings) == 0);

  ParameterBlock block = record;
  block.set = set;
  PackLastUsedRecord(block, bytes);
  Require(UnpackFileRecord(bytes, sizeof bytes, again) == kRecordAccepted);
  Require(again.reserved == record.reserved && again.editionTag == record.editionTag);

  // The same bytes as a path typed into the save dialog, with an offset taken from them.
  char path[257];
  const size_t pathLength = size < 256 ? size : 256;
  std::memcpy(path, data, pathLength);
  path[pathLength] = 0;
  ShortString fileName;
  FileNamePart(path, size > 0 ? int32_t(int8_t(data[0])) : 0, fileName);
  Require(fileName[0] <= kSavedNameLength);
  return 0;
}
