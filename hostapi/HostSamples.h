// The host's range of 16-bit samples, 0..32768, and the mapping of 16-bit file samples (0..65535)
// into it and back. Every host value survives a write and a read unchanged; 0 and 65535 map to 0
// and 32768.
#pragma once

#include <cstdint>

constexpr uint16_t HostSampleFromFile16(uint32_t v) {
  return uint16_t((v * 32768u + 32767u) / 65535u);
}
constexpr uint16_t FileSampleFromHost16(uint32_t h) {
  return uint16_t((h * 65535u + 16384u) / 32768u);
}
