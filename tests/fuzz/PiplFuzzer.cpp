// Fuzz target: any bytes as a module's PiPL resource, read with either stepping. The reader must
// stay within the bytes, refuse a malformed list with a message, and describe an accepted one.
#include <string>

#include "tools/filterhost/PiplParser.h"
#include "tests/fuzz/Require.h"

namespace {

void ParseWith(PiplStepping stepping, const uint8_t* data, size_t size) {
  PiplInfo info;
  std::string error;
  if (ParsePipl(data, size, stepping, &info, &error) != noErr) {
    Require(!error.empty());
    return;
  }
  for (const PiplProperty& property : info.properties) {
    Require(property.length >= 0 && property.offset <= size &&
            size_t(property.length) <= size - property.offset);
  }
  Require(!DescribePipl(info).empty());
  for (int16_t mode = plugInModeBitmap; mode <= plugInModeRGB48; ++mode)
    PiplSupportsMode(info, mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseWith(PiplStepping::kRoundedUp, data, size);
  ParseWith(PiplStepping::kAsStored, data, size);
  return 0;
}
