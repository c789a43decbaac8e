// hushgrain-params OUT --size N --reduction N --midtones N --colors N [--name TEXT]
// Writes the 300-byte parameter block that the plug-in keeps in the host's parameters handle, in
// the handle's native (little-endian) layout and with showDialog 0, so that a host that repeats
// the filter with this block filters at once with these settings.
#include <cstdio>
#include <cstring>
#include <string>

#include "params/ParameterRecord.h"
#include "tools/reference/ToolOptions.h"

namespace {

const char kUsage[] =
    "Usage: hushgrain-params OUT --size N --reduction N --midtones N --colors N [--name TEXT]\n"
    "  or:  hushgrain-params --help | --version\n"
    "  OUT receives the 300-byte block.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "hushgrain-params: %s\n", message.c_str());
  return 1;
}

void PutLittleEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// The block's bytes as the handle holds them on a little-endian machine.
void SerialiseBlock(const ParameterBlock& block, uint8_t (&bytes)[sizeof(ParameterBlock)]) {
  const uint32_t header[6] = {block.signature,
                              block.recordType,
                              uint32_t(block.formatVersion),
                              block.editionTag,
                              uint32_t(block.editionNumber),
                              block.reserved};
  for (int i = 0; i < 6; ++i) PutLittleEndian32(header[i], bytes + 4 * i);
  PutLittleEndian32(uint32_t(block.set.showDialog), bytes + offsetof(ParameterBlock, set));
  for (size_t i = 0; i < sizeof(ShortString); ++i) {
    bytes[offsetof(ParameterBlock, set.name) + i] = block.set.name[i];
  }
  for (int i = 0; i < kSettingCount; ++i) {
    PutLittleEndian32(uint32_t(block.set.settings.value[i]),
                      bytes + offsetof(ParameterBlock, set.settings) + 4 * i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum : int { kName = 1 };
  ToolCommandLine line;
  const int status =
      ParseToolCommandLine(argc, argv, "hushgrain-params", kUsage, 1,
                           {{"name", required_argument, nullptr, kName}}, true, &line);
  if (status >= 0) return status;
  ParameterBlock block = {};
  FillBlockHeader(block);
  ResetParameterSet(block.set);
  block.set.showDialog = 0;
  block.set.settings = line.settings;
  const auto name = line.values.find(kName);
  if (name != line.values.end()) {
    if (name->second.size() > 255) return Fail("--name is longer than 255 characters");
    std::memset(block.set.name, 0, sizeof block.set.name);
    CStringToShortString(name->second.c_str(), block.set.name);
  }

  uint8_t bytes[sizeof(ParameterBlock)] = {};
  SerialiseBlock(block, bytes);
  const std::string& path = line.positional[0];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail("cannot create " + path);
  bool written = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path.c_str());
    return Fail("cannot write " + path);
  }
  return 0;
}
