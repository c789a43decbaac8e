#include "batch/SegmentedInflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "batch/DeflateWalk.h"

namespace {

// The most a match reaches back.
constexpr size_t kWindow = 32768;

// The walk over the raw deflate data, on a lent thread, which cuts it into segments of about
// segmentBytes at block boundaries.
class SegmentWalk {
 public:
  struct Segment {
    uint64_t end = 0;   // the bit past its last block
    uint64_t last = 0;  // where its last block starts
    bool final = false;  // it ends the stream
  };

  SegmentWalk(const uint8_t* bytes, size_t size, size_t segmentBytes)
      : walk_(bytes, size), segmentBits_(uint64_t(std::max<size_t>(1, segmentBytes)) * 8) {
    segments_.reserve(size / std::max<size_t>(1, segmentBytes) + 2);  // the walk allocates nothing
  }

  // The walk, unless the inflate is done with it.
  void Run() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      running_ = true;
    }
    changed_.notify_all();
    uint64_t start = 0;
    bool final = false, ok = true;
    while (ok && !final && !stopping_.load(std::memory_order_relaxed)) {
      const uint64_t last = walk_.At();
      ok = walk_.Block(&final);
      if (ok && (final || walk_.At() - start >= segmentBits_)) {
        start = walk_.At();
        std::lock_guard<std::mutex> lock(mutex_);
        segments_.push_back(Segment{start, last, final});
        changed_.notify_all();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }

  // The segment `index`, waiting for a running walk to find it; false when the walk ended
  // before, failed or did not start in time.
  bool Find(size_t index, Segment* segment) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (index == 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return running_ || stopped_; });
    }
    changed_.wait(lock, [&] { return index < segments_.size() || !running_; });
    if (index >= segments_.size()) return false;
    *segment = segments_[index];
    return true;
  }

  // The inflate is done: a walk that has not started does not, and one running stops.
  void Stop() {
    stopping_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.wait(lock, [&] { return !running_; });
  }

 private:
  DeflateWalk walk_;
  const uint64_t segmentBits_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false, stopped_ = false;
  std::vector<Segment> segments_;
};

// Appends bits to a buffer of zeros, least significant first.
class BitWriter {
 public:
  BitWriter(uint8_t* bytes, size_t at) : bytes_(bytes), at_(at) {}
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++at_) {
      bytes_[at_ / 8] |= uint8_t(((value >> i) & 1) << (at_ % 8));
    }
  }
  size_t At() const { return at_; }

 private:
  uint8_t* bytes_;
  size_t at_;
};

// Blocks that make no bytes, to bring a segment's first bit to where it lies in its byte: an
// empty block of fixed codes takes 10 bits; an empty one of codes of its own 99 (the literal 0
// and the end of block, both 1 bit long, two distance codes of 1 bit, and the code lengths coded
// by 1- and 2-bit codes: a leading 1, runs of 138, 110 and 7 zeros, a 1, then 1 and 1).
constexpr uint8_t kEmptyDynamicBlock[13] = {0x04, 0xc1, 0x21, 0x01, 0x00, 0x00, 0x00,
                                            0x00, 0x10, 0xff, 0x1f, 0x47, 0x04};
constexpr int kEmptyDynamicBits = 99;
constexpr size_t kMostFillerBytes = 13 + 4;

// The raw deflate bits from..segment.end - 1 inflated after the `window` bytes before out, which
// is where they go. Their bytes are copied as they are after a stored block of those bytes,
// which gives their matches what they reach back to, and empty blocks that end where the first
// bit lies in its byte (so that stored blocks among them keep their byte boundaries), their
// last block made final. *produced gets the bytes inflated. False when they do not inflate
// within `room`.
bool InflateSegment(libdeflate_decompressor* decompressor, const uint8_t* raw,
                    const SegmentWalk::Segment& segment, uint64_t from, size_t window,
                    uint8_t* out, size_t room, KeptMemory* scratch, size_t* produced) {
  const size_t first = size_t(from / 8), end = size_t((segment.end + 7) / 8);
  const int offset = int(from % 8);
  uint8_t* in = scratch->Get((window == 0 ? 0 : 5 + window) + kMostFillerBytes + (end - first));
  if (in == nullptr) return false;
  size_t stored = 0;
  if (window != 0) {
    const uint8_t header[5] = {0,  // not final, stored, then to the byte boundary
                               uint8_t(window), uint8_t(window >> 8), uint8_t(~window),
                               uint8_t(~window >> 8)};
    std::memcpy(in, header, 5);
    std::memcpy(in + 5, out - window, window);
    stored = 5 + window;
  }
  std::memset(in + stored, 0, kMostFillerBytes);
  BitWriter bits(in, stored * 8);
  if (offset % 2 == 1) {
    for (int i = 0; i < kEmptyDynamicBits; ++i) bits.Put(kEmptyDynamicBlock[i / 8] >> (i % 8), 1);
  }
  // Not final, fixed codes (01 from the low bit), the end of block (seven 0 bits).
  while (int(bits.At() % 8) != offset) bits.Put(1 << 1, 10);
  // The first byte's bits from the offset on complete the filler's last byte.
  size_t at = bits.At() / 8;
  if (offset != 0) in[at++] |= uint8_t(raw[first] & (0xff << offset));
  const size_t copied = end - first - (offset != 0 ? 1 : 0);
  std::memcpy(in + at, raw + first + (offset != 0 ? 1 : 0), copied);
  const uint64_t last = uint64_t(bits.At()) + (segment.last - from);
  if (!segment.final) in[last / 8] |= uint8_t(1u << (last % 8));
  size_t used = 0, made = 0;
  if (libdeflate_deflate_decompress_ex(decompressor, in, at + copied, out - window, room + window,
                                       &used, &made) != LIBDEFLATE_SUCCESS ||
      made < window) {
    return false;
  }
  *produced = made - window;
  return true;
}

}  // namespace

SegmentedInflate InflateInSegments(const uint8_t* in, size_t size, uint8_t* out, size_t length,
                                   size_t segmentBytes, const LendThreads& lend,
                                   const std::function<bool(size_t bytes, bool last)>& settled) {
  // The zlib header: deflate, a window of 32 KB at most, no dictionary; its check.
  if (size < 6 || (in[0] & 0x0f) != 8 || (in[0] >> 4) > 7 || (in[1] & 0x20) != 0 ||
      (in[0] << 8 | in[1]) % 31 != 0) {
    return SegmentedInflate::notStarted;
  }
  const uint8_t* raw = in + 2;
  const size_t rawSize = size - 2;
  std::shared_ptr<SegmentWalk> walk;
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  try {
    walk = std::make_shared<SegmentWalk>(raw, rawSize, segmentBytes);
  } catch (const std::bad_alloc&) {
    return SegmentedInflate::notStarted;
  }
  if (!decompressor) return SegmentedInflate::notStarted;
  // The walk reads the data, which is the caller's: it is stopped before this returns.
  struct StopWalk {
    SegmentWalk& walk;
    ~StopWalk() { walk.Stop(); }
  } stopWalk{*walk};
  if (lend([walk] { walk->Run(); }, 1) == 0) return SegmentedInflate::notStarted;
  SegmentWalk::Segment segment;
  if (!walk->Find(0, &segment)) return SegmentedInflate::notStarted;

  thread_local KeptMemory scratch;  // a segment's input, kept from call to call
  uint32_t adler = 1;
  size_t inflated = 0;
  uint64_t from = 0;
  for (size_t index = 1;; ++index) {
    size_t made = 0;
    if (!InflateSegment(decompressor.get(), raw, segment, from,
                        std::min(inflated, kWindow), out + inflated, length - inflated, &scratch,
                        &made)) {
      return SegmentedInflate::failed;
    }
    adler = libdeflate_adler32(adler, out + inflated, made);
    inflated += made;
    if (segment.final) {
      const size_t trailer = size_t((segment.end + 7) / 8);
      if (inflated != length || trailer + 4 > rawSize ||
          (uint32_t(raw[trailer]) << 24 | uint32_t(raw[trailer + 1]) << 16 |
           uint32_t(raw[trailer + 2]) << 8 | raw[trailer + 3]) != adler) {
        return SegmentedInflate::failed;
      }
      return settled(length, true) ? SegmentedInflate::whole : SegmentedInflate::failed;
    }
    // The next segment's stored block writes the bytes its matches reach back to again.
    if (!settled(inflated - std::min(inflated, kWindow), false)) return SegmentedInflate::failed;
    from = segment.end;
    if (!walk->Find(index, &segment)) return SegmentedInflate::failed;
  }
}
