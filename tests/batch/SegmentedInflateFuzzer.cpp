// Fuzz target: any bytes as a zlib stream, inflated in segments of 1 to 256 bytes of its data (the
// first byte says how many) with the walk run where it is lent, against libdeflate inflating it
// whole. Each must accept what the other does, with the same bytes, and the bytes told settled
// must not change after.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "batch/SegmentedInflate.h"
#include "tests/fuzz/Require.h"

namespace {

constexpr size_t kMost = size_t(1) << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t segmentBytes = size_t(data[0]) + 1;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Require(decompressor != nullptr);
  std::vector<uint8_t> whole(kMost);
  size_t used = 0, made = 0;
  const bool inflates = libdeflate_zlib_decompress_ex(decompressor, stream, length, whole.data(),
                                                      whole.size(), &used, &made) ==
                        LIBDEFLATE_SUCCESS;
  libdeflate_free_decompressor(decompressor);
  // The room: what libdeflate made, or a size it did not make.
  const size_t room = inflates ? made : std::min<size_t>(4096, kMost);
  std::vector<uint8_t> out(room), seen;
  const LendThreads here = [](const std::function<void()>& work, int32_t) {
    work();
    return 1;
  };
  size_t before = 0;
  const SegmentedInflate result = InflateInSegments(
      stream, length, out.data(), room, segmentBytes, here, [&](size_t bytes, bool last) {
        Require(bytes >= before && bytes <= room && (!last || bytes == room));
        seen.insert(seen.end(), out.begin() + ptrdiff_t(before), out.begin() + ptrdiff_t(bytes));
        before = bytes;
        return true;
      });
  if (inflates) {
    Require(result == SegmentedInflate::whole);
    Require(std::equal(out.begin(), out.end(), whole.begin()));
    Require(seen == out);
  } else {
    Require(result != SegmentedInflate::whole || made == room);
  }
  return 0;
}
