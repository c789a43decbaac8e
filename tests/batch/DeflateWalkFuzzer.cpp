// Fuzz target: any bytes as a PNG piece's deflate stream to be made unfinished. The walk must
// stay within them; a stream it accepts must come out as one that zlib inflates without reaching
// an end, so that the next piece's blocks can follow it.
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "batch/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.resize(size + 5);  // room for the stored block appended
  size_t length = size;
  if (!EndDeflateUnfinished(bytes.data(), &length)) return 0;
  if (length > size + 5) std::abort();
  z_stream stream = {};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  std::vector<uint8_t> out(1 << 16);
  stream.next_in = bytes.data();
  stream.avail_in = uInt(length);
  int result = Z_OK;
  while (result == Z_OK && stream.avail_in > 0) {
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
  }
  inflateEnd(&stream);
  // The walk does not check how far back a match reaches, nor codes it never meets, which zlib
  // refuses (Z_DATA_ERROR); it must never leave a final block behind.
  if (result == Z_STREAM_END || result == Z_STREAM_ERROR || result == Z_MEM_ERROR) std::abort();
  return 0;
}
