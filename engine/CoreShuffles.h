// The row conversions with byte shuffles, compiled in each unit of 256-bit vectors or wider
// (CoreAvx2.cpp, CoreAvx512.cpp) for its own instructions. Everything here has internal linkage,
// as in CoreVector.h.
#pragma once

#include <immintrin.h>

#include "engine/EngineInternal.h"

#if !defined(__AVX2__)
#error "CoreShuffles.h is for units compiled for AVX2 or wider"
#endif

namespace {

// Shuffle masks, built once: byte k of a mask picks byte mask[k] of the source, or zero for -1.
struct ShuffleMasks {
  // Import: the samples of pixels 0..3 of a 3- or 4-plane 8-bit group as R0..R3 G0..G3 B0..B3,
  // and of pixels 0, 1 of a 16-bit group as R0 R1 G0 G1 B0 B1 (16-bit words).
  __m128i import8[2];
  __m128i import16[2];
  // Export of 8 pixels of 3 planes: from R0..R7 G0..G7 and from B0..B7 into output bytes
  // 0..15 and 16..23 (8-bit); from R, G and B words into output words 0..7, 8..15, 16..23
  // (16-bit).
  __m128i export8rg[2], export8b[2];
  __m128i export16[3][3];
  // Export of 4 pixels of 4 planes, 8-bit: R G B and a zero byte each.
  __m128i export8x4rg, export8x4b;

  ShuffleMasks() {
    alignas(16) int8_t m[16];
    auto load = [&] { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); };
    for (int planes = 3; planes <= 4; ++planes) {
      for (int k = 0; k < 16; ++k) m[k] = k < 12 ? int8_t((k % 4) * planes + k / 4) : -1;
      import8[planes - 3] = load();
      for (int k = 0; k < 16; ++k) {
        const int word = k / 2;  // R0 R1 G0 G1 B0 B1 - -
        const int sample = word < 6 ? (word % 2) * planes + word / 2 : -1;
        m[k] = sample < 0 ? -1 : int8_t(2 * sample + k % 2);
      }
      import16[planes - 3] = load();
    }
    for (int half = 0; half < 2; ++half) {
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * half + k;
        const int pixel = byte / 3, channel = byte % 3;
        m[k] = byte < 24 && channel < 2 ? int8_t(8 * channel + pixel) : -1;
      }
      export8rg[half] = load();
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * half + k;
        m[k] = byte < 24 && byte % 3 == 2 ? int8_t(byte / 3) : -1;
      }
      export8b[half] = load();
    }
    for (int part = 0; part < 3; ++part) {
      for (int source = 0; source < 3; ++source) {
        for (int k = 0; k < 16; ++k) {
          const int word = 8 * part + k / 2;
          m[k] = word % 3 == source ? int8_t(2 * (word / 3) + k % 2) : -1;
        }
        export16[part][source] = load();
      }
    }
    for (int k = 0; k < 16; ++k) {
      const int pixel = k / 4, channel = k % 4;
      m[k] = channel < 2 ? int8_t(8 * channel + pixel) : -1;
    }
    export8x4rg = load();
    for (int k = 0; k < 16; ++k) m[k] = k % 4 == 2 ? int8_t(k / 4) : -1;
    export8x4b = load();
  }
};

const ShuffleMasks& Masks() {
  static const ShuffleMasks masks;
  return masks;
}

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Sixteen pixels at a time, in four groups of four. A 3-plane group is read as 16 bytes, 4 of
// them from the pixels after it; so the last whole groups of a row are left to the plain loop.
void ImportRow8(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                int16_t* db) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const __m256i mask = _mm256_broadcastsi128_si256(Masks().import8[planes - 3]);
    // The 32-bit words R, G, B of groups 0, 2 | 1, 3 unpacked below into R0-15 | G0-15, B0-15.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i offset = _mm256_set1_epi16(255);
    const int32_t group = 4 * planes;
    const int32_t reach = planes == 3 ? 18 : 16;
    // Two groups, one in each half: R G B - as 32-bit words.
    auto groups = [&](const uint8_t* p) {
      return _mm256_shuffle_epi8(
          _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + group), 1), mask);
    };
    for (; x + reach <= count; x += 16) {
      const uint8_t* p = src + x * planes;
      const __m256i a = groups(p);              // R0-3 G0-3 B0-3 - | R4-7 G4-7 B4-7 -
      const __m256i b = groups(p + 2 * group);  // R8-11 ... | R12-15 ...
      const __m256i rg = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(a, b), order);
      const __m256i bb = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(a, b), order);
      const __m256i red = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(rg));
      const __m256i green = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(rg, 1));
      const __m256i blue = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bb));
      const __m256i notGreen = _mm256_sub_epi16(offset, green);  // 255 - G
      Store256(y + x,
               _mm256_add_epi16(_mm256_add_epi16(red, blue), _mm256_add_epi16(green, green)));
      Store256(dr + x, _mm256_add_epi16(red, notGreen));
      Store256(db + x, _mm256_add_epi16(blue, notGreen));
    }
  }
  PlainImportRow8(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

// floor((a + b) / 2) for unsigned 16-bit a and b.
inline __m256i HalfSum(__m256i a, __m256i b) {
  return _mm256_sub_epi16(_mm256_avg_epu16(a, b),
                          _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi16(1)));
}

// In 16-bit lanes: (R + 2G + B) >> 7 is ((R + B) / 2 + G) / 2 >> 5 and (R - G + 32768) >> 7 is
// (R + (32768 - G)) / 2 >> 6, every halved sum at most 32768. Sixteen pixels at a time, split
// into samples by byte shuffles in two groups of eight.
inline void ImportRow16(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                        int16_t* db) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const __m128i mask = Masks().import16[planes - 3];
    // Samples of eight pixels: red, green, blue.
    auto split = [&](const uint16_t* p, __m128i rgb[3]) {
      const __m128i c0 = _mm_shuffle_epi8(Load128(p), mask);  // R0 R1 G0 G1 B0 B1 - -
      const __m128i c1 = _mm_shuffle_epi8(Load128(p + 2 * planes), mask);
      const __m128i c2 = _mm_shuffle_epi8(Load128(p + 4 * planes), mask);
      const __m128i c3 = _mm_shuffle_epi8(Load128(p + 6 * planes), mask);
      const __m128i rg01 = _mm_unpacklo_epi32(c0, c1);  // R0-3 G0-3
      const __m128i rg23 = _mm_unpacklo_epi32(c2, c3);  // R4-7 G4-7
      rgb[0] = _mm_unpacklo_epi64(rg01, rg23);
      rgb[1] = _mm_unpackhi_epi64(rg01, rg23);
      rgb[2] = _mm_unpacklo_epi64(_mm_unpackhi_epi32(c0, c1), _mm_unpackhi_epi32(c2, c3));
    };
    const __m256i top = _mm256_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
    // A 3-plane group's last read takes two samples of the pixel after it.
    const int32_t reach = planes == 3 ? 17 : 16;
    for (; x + reach <= count; x += 16) {
      __m128i low[3], high[3];
      split(src + x * planes, low);
      split(src + (x + 8) * planes, high);
      // Samples above 32768 are taken as 32768.
      const __m256i red = _mm256_min_epu16(_mm256_set_m128i(high[0], low[0]), top);
      const __m256i green = _mm256_min_epu16(_mm256_set_m128i(high[1], low[1]), top);
      const __m256i blue = _mm256_min_epu16(_mm256_set_m128i(high[2], low[2]), top);
      const __m256i notGreen = _mm256_sub_epi16(top, green);
      Store256(y + x, _mm256_srli_epi16(HalfSum(HalfSum(red, blue), green), 5));
      Store256(dr + x, _mm256_srli_epi16(HalfSum(red, notGreen), 6));
      Store256(db + x, _mm256_srli_epi16(HalfSum(blue, notGreen), 6));
    }
  }
  PlainImportRow16(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

void ExportRow8(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                int32_t planes, uint8_t* dst) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const ShuffleMasks& m = Masks();
    const __m128i offset = _mm_set1_epi16(255);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i three = _mm_set1_epi16(3);
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
    if (planes == 3) {
      // Sixteen pixels at a time, eight in each half, as in the loop below.
      const __m256i offset16 = _mm256_set1_epi16(255);
      const __m256i two16 = _mm256_set1_epi16(2);
      const __m256i three16 = _mm256_set1_epi16(3);
      const __m256i rgMask[2] = {_mm256_broadcastsi128_si256(m.export8rg[0]),
                                 _mm256_broadcastsi128_si256(m.export8rg[1])};
      const __m256i bMask[2] = {_mm256_broadcastsi128_si256(m.export8b[0]),
                                _mm256_broadcastsi128_si256(m.export8b[1])};
      for (; x + 16 <= count; x += 16) {
        const __m256i r = _mm256_sub_epi16(Load256(dr + x), offset16);
        const __m256i b = _mm256_sub_epi16(Load256(db + x), offset16);
        const __m256i n =
            _mm256_add_epi16(_mm256_sub_epi16(_mm256_sub_epi16(Load256(y + x), r), b), two16);
        const __m256i green = _mm256_srai_epi16(
            _mm256_add_epi16(n, _mm256_and_si256(_mm256_srai_epi16(n, 15), three16)), 2);
        // R0..R7 G0..G7 | R8..R15 G8..G15, and B0..B7 twice | B8..B15 twice.
        const __m256i rg = _mm256_packus_epi16(_mm256_add_epi16(r, green), green);
        const __m256i bb =
            _mm256_packus_epi16(_mm256_add_epi16(b, green), _mm256_add_epi16(b, green));
        // Output bytes 0..15 | 24..39, and 16..23 | 40..47 in the low quadword of each half.
        const __m256i first =
            _mm256_or_si256(_mm256_shuffle_epi8(rg, rgMask[0]), _mm256_shuffle_epi8(bb, bMask[0]));
        const __m256i second =
            _mm256_or_si256(_mm256_shuffle_epi8(rg, rgMask[1]), _mm256_shuffle_epi8(bb, bMask[1]));
        uint8_t* p = dst + x * 3;
        Store128(p, _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_castsi256_si128(second));
        Store128(p + 24, _mm256_extracti128_si256(first, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 40), _mm256_extracti128_si256(second, 1));
      }
    }
    for (; x + 8 <= count; x += 8) {
      const __m128i r = _mm_sub_epi16(Load128(dr + x), offset);
      const __m128i b = _mm_sub_epi16(Load128(db + x), offset);
      const __m128i n = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(Load128(y + x), r), b), two);
      // The division by 4 toward zero: negative n is raised by 3 first.
      const __m128i green =
          _mm_srai_epi16(_mm_add_epi16(n, _mm_and_si128(_mm_srai_epi16(n, 15), three)), 2);
      // Saturating packs clamp to 0..255: R0..R7 G0..G7, and B0..B7 twice.
      const __m128i rg = _mm_packus_epi16(_mm_add_epi16(r, green), green);
      const __m128i bb = _mm_packus_epi16(_mm_add_epi16(b, green), _mm_add_epi16(b, green));
      uint8_t* p = dst + x * planes;
      if (planes == 3) {
        Store128(p, _mm_or_si128(_mm_shuffle_epi8(rg, m.export8rg[0]),
                                 _mm_shuffle_epi8(bb, m.export8b[0])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16),
                         _mm_or_si128(_mm_shuffle_epi8(rg, m.export8rg[1]),
                                      _mm_shuffle_epi8(bb, m.export8b[1])));
      } else {
        // Whole pixels; the fourth sample of each is written back as it was.
        const __m128i low =
            _mm_or_si128(_mm_shuffle_epi8(rg, m.export8x4rg), _mm_shuffle_epi8(bb, m.export8x4b));
        const __m128i high = _mm_or_si128(_mm_shuffle_epi8(_mm_srli_epi64(rg, 32), m.export8x4rg),
                                          _mm_shuffle_epi8(_mm_srli_si128(bb, 4), m.export8x4b));
        Store128(p, _mm_or_si128(_mm_and_si128(Load128(p), keep), low));
        Store128(p + 16, _mm_or_si128(_mm_and_si128(Load128(p + 16), keep), high));
      }
    }
  }
  PlainExportRow8(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

// In 16-bit lanes, with r' = Dr - 256, b' = Db - 256 and m = Y - r' - b': green is
// trunc((128 m + 2) / 4) = 32 m, plus 1 for negative m; red is 32 (4 r' + m) plus the same 1,
// blue likewise. Each is clamped through k = 4 r' + m kept to 0..1024; the 1 counts only for
// k >= 0 (a negative k clamps to 0 whatever it adds) and k = 1024 clamps to 32768.
void ExportRow16(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                 int32_t planes, uint16_t* dst) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const ShuffleMasks& m = Masks();
    const __m256i offset = _mm256_set1_epi16(256);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i limit = _mm256_set1_epi16(1024);
    const __m256i top = _mm256_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
    const __m256i keep = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
    __m256i masks[3][3];
    for (int part = 0; part < 3; ++part) {
      for (int source = 0; source < 3; ++source) {
        masks[part][source] = _mm256_broadcastsi128_si256(m.export16[part][source]);
      }
    }
    auto scaled = [&](__m256i k) {
      return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(k, zero), limit), 5);
    };
    auto merge = [](void* p, __m256i old, __m256i keepMask, __m256i words) {
      Store256(p, _mm256_or_si256(_mm256_and_si256(old, keepMask), words));
    };
    for (; x + 16 <= count; x += 16) {
      const __m256i r = _mm256_sub_epi16(Load256(dr + x), offset);
      const __m256i b = _mm256_sub_epi16(Load256(db + x), offset);
      const __m256i n = _mm256_sub_epi16(_mm256_sub_epi16(Load256(y + x), r), b);
      const __m256i negative = _mm256_and_si256(_mm256_srai_epi16(n, 15), one);
      auto channel = [&](__m256i difference) {
        const __m256i k = _mm256_add_epi16(_mm256_slli_epi16(difference, 2), n);
        const __m256i extra = _mm256_andnot_si256(_mm256_srai_epi16(k, 15), negative);
        return _mm256_min_epu16(_mm256_add_epi16(scaled(k), extra), top);
      };
      // Pixels 0..7 in the low half of each vector, 8..15 in the high half.
      const __m256i sample[3] = {channel(r), scaled(n), channel(b)};
      uint16_t* p = dst + x * planes;
      if (planes == 3) {
        // Words 0..7, 8..15 and 16..23 of each half's 24 output words.
        __m256i part[3];
        for (int j = 0; j < 3; ++j) {
          part[j] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(sample[0], masks[j][0]),
                                                    _mm256_shuffle_epi8(sample[1], masks[j][1])),
                                    _mm256_shuffle_epi8(sample[2], masks[j][2]));
        }
        Store256(p, _mm256_permute2x128_si256(part[0], part[1], 0x20));
        Store256(p + 16, _mm256_permute2x128_si256(part[2], part[0], 0x30));
        Store256(p + 32, _mm256_permute2x128_si256(part[1], part[2], 0x31));
      } else {
        const __m256i rgLow = _mm256_unpacklo_epi16(sample[0], sample[1]);   // pixels 0-3, 8-11
        const __m256i rgHigh = _mm256_unpackhi_epi16(sample[0], sample[1]);  // 4-7, 12-15
        const __m256i bLow = _mm256_unpacklo_epi16(sample[2], zero);
        const __m256i bHigh = _mm256_unpackhi_epi16(sample[2], zero);
        const __m256i w0 = _mm256_unpacklo_epi32(rgLow, bLow);    // pixels 0, 1 | 8, 9
        const __m256i w1 = _mm256_unpackhi_epi32(rgLow, bLow);    // 2, 3 | 10, 11
        const __m256i w2 = _mm256_unpacklo_epi32(rgHigh, bHigh);  // 4, 5 | 12, 13
        const __m256i w3 = _mm256_unpackhi_epi32(rgHigh, bHigh);  // 6, 7 | 14, 15
        // Whole pixels; the fourth sample of each is written back as it was.
        merge(p, Load256(p), keep, _mm256_permute2x128_si256(w0, w1, 0x20));
        merge(p + 16, Load256(p + 16), keep, _mm256_permute2x128_si256(w2, w3, 0x20));
        merge(p + 32, Load256(p + 32), keep, _mm256_permute2x128_si256(w0, w1, 0x31));
        merge(p + 48, Load256(p + 48), keep, _mm256_permute2x128_si256(w2, w3, 0x31));
      }
    }
  }
  PlainExportRow16(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

}  // namespace
