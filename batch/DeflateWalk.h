// A walk over a raw deflate stream that decodes its Huffman codes and nothing else: no output is
// written, so that it costs a fraction of an inflate. It steps from block to block, which tells
// where each block starts and where the stream ends. It checks the codes, not how far back a
// match reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class DeflateWalk {
 public:
  DeflateWalk(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size), limit_(uint64_t(size) * 8) {}

  // Walks the block at the position: false when the bytes hold no whole block there; *final
  // tells whether it is the stream's final block.
  bool Block(bool* final) {
    const uint32_t header = Bits(3);
    if (At() > limit_) return false;
    const uint32_t type = header >> 1;
    bool ok = false;
    if (type == 0) {
      ok = Stored();
    } else if (type == 1) {
      ok = Codes(Fixed().literals, Fixed().distances);
    } else if (type == 2) {
      ok = Dynamic();
    }
    *final = (header & 1) != 0;
    return ok && At() <= limit_;
  }

  // The position in bits from the first byte.
  uint64_t At() const { return uint64_t(next_) * 8 - uint64_t(count_); }

 private:
  static constexpr int kFastBits = 12;
  // A canonical Huffman code: a table of the next kFastBits bits for codes that short (entry:
  // symbol << 4 | length; 0 for longer codes and unused ones), and the counts and symbols by
  // length for the rest.
  struct Code {
    uint16_t table[1 << kFastBits];
    // Of a literal and length code: the bits taken by the literals that the next kFastBits bits
    // begin with, whole codes only (0 when they begin with another symbol): the walk steps over
    // them at once, since it needs no literal's value.
    uint8_t literalRun[1 << kFastBits];
    uint16_t count[16];
    uint16_t symbol[320];
  };
  struct FixedCodes {
    Code literals, distances;
  };

  // The bits from the position on, least significant first: at least 32 of them, zeros past the
  // end, which the callers catch by the position passing the limit.
  uint64_t Peek() {
    if (count_ < 32) {
      if (next_ + 8 <= size_) {
        uint64_t word;
        std::memcpy(&word, bytes_ + next_, 8);
        buffer_ |= word << count_;
        next_ += size_t(63 - count_) >> 3;  // whole bytes only: 56..63 bits in the buffer
        count_ |= 56;
      } else {
        for (; count_ <= 56; count_ += 8, ++next_) {
          buffer_ |= uint64_t(next_ < size_ ? bytes_[next_] : 0) << count_;
        }
      }
    }
    return buffer_;
  }
  void Skip(int n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t Bits(int n) {
    const uint32_t value = uint32_t(Peek() & ((uint64_t(1) << n) - 1));
    Skip(n);
    return value;
  }

  // False when the lengths over-subscribe the code.
  static bool Build(const uint8_t* lengths, int symbols, Code* code) {
    std::memset(code, 0, sizeof *code);
    for (int s = 0; s < symbols; ++s) ++code->count[lengths[s]];
    code->count[0] = 0;
    int left = 1;
    uint16_t offsets[16];
    offsets[1] = 0;
    for (int length = 1; length < 16; ++length) {
      left = (left << 1) - code->count[length];
      if (left < 0) return false;
      if (length < 15) offsets[length + 1] = uint16_t(offsets[length] + code->count[length]);
    }
    uint32_t next = 0;  // the canonical code of the first symbol of each length, in turn
    uint32_t firsts[16];
    for (int length = 1; length < 16; ++length) {
      firsts[length] = next;
      next = (next + code->count[length]) << 1;
    }
    for (int s = 0; s < symbols; ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      code->symbol[offsets[length]++] = uint16_t(s);
      if (length > kFastBits) continue;
      // The stream holds a code's bits from its most significant one.
      const uint32_t value = firsts[length]++;
      uint32_t reversed = 0;
      for (int b = 0; b < length; ++b) reversed |= ((value >> b) & 1) << (length - 1 - b);
      for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << length) {
        code->table[fill] = uint16_t(s << 4 | length);
      }
    }
    return true;
  }

  static void FindLiterals(Code* code) {
    for (uint32_t bits = 0; bits < (1u << kFastBits); ++bits) {
      int used = 0;
      for (;;) {
        const uint16_t entry = code->table[bits >> used];
        const int length = entry & 15;
        if (entry == 0 || (entry >> 4) >= 256 || length > kFastBits - used) break;
        used += length;
      }
      code->literalRun[bits] = uint8_t(used);
    }
  }

  // The next symbol; -1 for bits that are no code.
  int Decode(const Code& code) {
    const uint64_t bits = Peek();
    const uint16_t entry = code.table[bits & ((1u << kFastBits) - 1)];
    if (entry != 0) {
      Skip(entry & 15);
      return entry >> 4;
    }
    // A longer code, a bit at a time.
    int value = 0, first = 0, index = 0;
    for (int length = 1; length < 16; ++length) {
      value |= int((bits >> (length - 1)) & 1);
      const int count = code.count[length];
      if (value - count < first) {
        Skip(length);
        return code.symbol[index + (value - first)];
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return -1;
  }

  bool Stored() {
    Peek();
    Skip(count_ & 7);  // to the byte boundary
    const uint32_t length = Bits(16);
    const uint32_t complement = Bits(16);
    if (At() > limit_ || (length ^ complement) != 0xffff) return false;
    next_ = size_t(At() / 8) + length;  // past the stored bytes, the buffer empty
    buffer_ = 0;
    count_ = 0;
    return true;
  }

  static const FixedCodes& Fixed() {
    static const FixedCodes codes = [] {
      FixedCodes made;
      uint8_t lengths[320];
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Build(lengths, 288, &made.literals);
      FindLiterals(&made.literals);
      for (int s = 0; s < 30; ++s) lengths[s] = 5;
      Build(lengths, 30, &made.distances);
      return made;
    }();
    return codes;
  }

  bool Dynamic() {
    const int literals = int(Bits(5)) + 257;
    const int distances = int(Bits(5)) + 1;
    const int lengthCodes = int(Bits(4)) + 4;
    if (literals > 286 || distances > 30) return false;
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                       11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[320] = {};
    for (int i = 0; i < lengthCodes; ++i) lengths[kOrder[i]] = uint8_t(Bits(3));
    if (!Build(lengths, 19, &lengthCode_)) return false;
    uint8_t all[320] = {};
    for (int i = 0; i < literals + distances;) {
      if (At() > limit_) return false;
      const int symbol = Decode(lengthCode_);
      if (symbol < 0) return false;
      if (symbol < 16) {
        all[i++] = uint8_t(symbol);
        continue;
      }
      int repeat = 0;
      uint8_t value = 0;
      if (symbol == 16) {
        if (i == 0) return false;
        value = all[i - 1];
        repeat = 3 + int(Bits(2));
      } else {
        repeat = symbol == 17 ? 3 + int(Bits(3)) : 11 + int(Bits(7));
      }
      if (i + repeat > literals + distances) return false;
      while (repeat-- > 0) all[i++] = value;
    }
    if (all[256] == 0) return false;  // no end of block
    if (!Build(all, literals, &literalCode_) || !Build(all + literals, distances, &distanceCode_)) {
      return false;
    }
    FindLiterals(&literalCode_);
    return Codes(literalCode_, distanceCode_);
  }

  // A block's codes up to its end.
  bool Codes(const Code& literals, const Code& distances) {
    for (;;) {
      if (At() > limit_) return false;
      const int run = literals.literalRun[Peek() & ((1u << kFastBits) - 1)];
      if (run != 0) {
        Skip(run);
        continue;
      }
      const int symbol = Decode(literals);
      if (symbol < 256) {
        if (symbol < 0) return false;
        continue;
      }
      if (symbol == 256) return true;
      if (symbol > 285) return false;
      const int extra = symbol < 265 || symbol == 285 ? 0 : (symbol - 261) / 4;
      Skip(extra);
      const int distance = Decode(distances);
      if (distance < 0 || distance > 29) return false;
      Skip(distance < 4 ? 0 : distance / 2 - 1);
    }
  }

  const uint8_t* bytes_;
  size_t size_;
  uint64_t limit_;
  size_t next_ = 0;  // the next byte to load, past the end by the zeros loaded there
  uint64_t buffer_ = 0;
  int count_ = 0;  // bits in the buffer
  Code lengthCode_, literalCode_, distanceCode_;
};
