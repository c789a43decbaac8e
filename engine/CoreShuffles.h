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
  // and of pixels 0, 1 of a 4-plane 16-bit group as R0 R1 G0 G1 B0 B1 (16-bit words).
  __m128i import8[2];
  __m128i import16x4;
  // 3-plane 16-bit rows, 8 pixels (24 words) in three 8-word chunks: the words of chunk c at
  // position p, (8c + p) mod 3 the sample, gathered by word blends into one vector per sample
  // k, pixel j of it at position (3j + k) mod 8. import16x3[k] puts pixel j at word j; the
  // export's masks are the inverse, export16x3[k] moves word j to position (3j + k) mod 8.
  __m128i import16x3[3];
  __m128i export16x3[3];
  // Export of 8 pixels of 3 planes, 8-bit: from R0..R7 G0..G7 and from B0..B7 into output bytes
  // 0..15 and 16..23.
  __m128i export8rg[2], export8b[2];
  // Export of 4 pixels of 4 planes, 8-bit: R G B and a zero byte each.
  __m128i export8x4rg, export8x4b;

  ShuffleMasks() {
    alignas(16) int8_t m[16];
    auto load = [&] { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); };
    for (int planes = 3; planes <= 4; ++planes) {
      for (int k = 0; k < 16; ++k) m[k] = k < 12 ? int8_t((k % 4) * planes + k / 4) : -1;
      import8[planes - 3] = load();
    }
    for (int k = 0; k < 16; ++k) {
      const int word = k / 2;  // R0 R1 G0 G1 B0 B1 - -
      m[k] = word < 6 ? int8_t(2 * ((word % 2) * 4 + word / 2) + k % 2) : -1;
    }
    import16x4 = load();
    for (int sample = 0; sample < 3; ++sample) {
      for (int k = 0; k < 16; ++k) m[k] = int8_t(2 * ((3 * (k / 2) + sample) % 8) + k % 2);
      import16x3[sample] = load();
      for (int k = 0; k < 16; ++k) {
        const int position = k / 2;
        m[k] = int8_t(2 * ((3 * (position - sample) + 24) % 8) + k % 2);
      }
      export16x3[sample] = load();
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
    for (int k = 0; k < 16; ++k) {
      const int pixel = k / 4, channel = k % 4;
      m[k] = channel < 2 ? int8_t(8 * channel + pixel) : -1;
    }
    export8x4rg = load();
    for (int k = 0; k < 16; ++k) m[k] = k % 4 == 2 ? int8_t(k / 4) : -1;
    export8x4b = load();
  }
};

// The word-blend immediate of the 3-plane 16-bit chunks: bit p set where position p of chunk
// `chunk` holds sample `sample`.
constexpr int SampleWords(int sample, int chunk) {
  int bits = 0;
  for (int p = 0; p < 8; ++p) {
    if ((8 * chunk + p) % 3 == sample) bits |= 1 << p;
  }
  return bits;
}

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

// The 16-bit import of sixteen pixels, each sample clamped to 32768 through N = 32768 - min(S,
// 32768), one saturating subtraction. With avg the mean rounded up (nested, a quarter rounded up),
// (R + 2G + B) >> 7 = 1024 - ceil((Nr + 2Ng + Nb) / 128) = (32768 - avg(avg(Nr, Nb), Ng)) >> 5
// and (R - G + 32768) >> 7 = 512 - ceil((Nr + G) / 128) = (32768 - avg(Nr, G)) >> 6.
inline void ImportSamples16(__m256i red, __m256i green, __m256i blue, int16_t* y, int16_t* dr,
                            int16_t* db) {
  const __m256i top = _mm256_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
  const __m256i nr = _mm256_subs_epu16(top, red);
  const __m256i ng = _mm256_subs_epu16(top, green);
  const __m256i nb = _mm256_subs_epu16(top, blue);
  const __m256i g = _mm256_sub_epi16(top, ng);
  const __m256i luma = _mm256_avg_epu16(_mm256_avg_epu16(nr, nb), ng);
  Store256(y, _mm256_srli_epi16(_mm256_sub_epi16(top, luma), 5));
  Store256(dr, _mm256_srli_epi16(_mm256_sub_epi16(top, _mm256_avg_epu16(nr, g)), 6));
  Store256(db, _mm256_srli_epi16(_mm256_sub_epi16(top, _mm256_avg_epu16(nb, g)), 6));
}

// One sample of eight pixels in each half from the chunks a, b, c (ShuffleMasks::import16x3).
template <int Sample>
inline __m256i GatherSample16(__m256i a, __m256i b, __m256i c, __m256i mask) {
  const __m256i ab = _mm256_blend_epi16(a, b, SampleWords(Sample, 1));
  return _mm256_shuffle_epi8(_mm256_blend_epi16(ab, c, SampleWords(Sample, 2)), mask);
}

// Sixteen pixels at a time, eight in each half of the vectors.
inline void ImportRow16(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                        int16_t* db) {
  int32_t x = 0;
  const ShuffleMasks& m = Masks();
  if (planes == 3) {
    const __m256i red = _mm256_broadcastsi128_si256(m.import16x3[0]);
    const __m256i green = _mm256_broadcastsi128_si256(m.import16x3[1]);
    const __m256i blue = _mm256_broadcastsi128_si256(m.import16x3[2]);
    for (; x + 16 <= count; x += 16) {
      const uint16_t* p = src + x * 3;
      const __m256i v0 = Load256(p);  // words 0..15 of the 48
      const __m256i v1 = Load256(p + 16);
      const __m256i v2 = Load256(p + 32);
      // The chunks of pixels 0..7 in the low halves, of 8..15 in the high ones.
      const __m256i a = _mm256_blend_epi32(v0, v1, 0xF0);         // words 0..7 | 24..31
      const __m256i b = _mm256_permute2x128_si256(v0, v2, 0x21);  // 8..15 | 32..39
      const __m256i c = _mm256_blend_epi32(v1, v2, 0xF0);         // 16..23 | 40..47
      ImportSamples16(GatherSample16<0>(a, b, c, red), GatherSample16<1>(a, b, c, green),
                      GatherSample16<2>(a, b, c, blue), y + x, dr + x, db + x);
    }
  } else if (planes == 4) {
    const __m256i mask = _mm256_broadcastsi128_si256(m.import16x4);
    // The 32-bit words of pixels 0, 1 | 4, 5 | 8, 9 | 12, 13 | 2, 3 | ... back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; x + 16 <= count; x += 16) {
      const uint16_t* p = src + x * 4;
      const __m256i c0 = _mm256_shuffle_epi8(Load256(p), mask);  // R0 R1 G0 G1 B0 B1 - - | 2, 3
      const __m256i c1 = _mm256_shuffle_epi8(Load256(p + 16), mask);  // pixels 4, 5 | 6, 7
      const __m256i c2 = _mm256_shuffle_epi8(Load256(p + 32), mask);
      const __m256i c3 = _mm256_shuffle_epi8(Load256(p + 48), mask);
      const __m256i rg01 = _mm256_unpacklo_epi32(c0, c1);  // R0 R1 R4 R5 G0 G1 G4 G5 | 2, 3, 6, 7
      const __m256i rg23 = _mm256_unpacklo_epi32(c2, c3);  // pixels 8, 9, 12, 13 | 10, 11, 14, 15
      const __m256i b01 = _mm256_unpackhi_epi32(c0, c1);
      const __m256i b23 = _mm256_unpackhi_epi32(c2, c3);
      ImportSamples16(_mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(rg01, rg23), order),
                      _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(rg01, rg23), order),
                      _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(b01, b23), order), y + x,
                      dr + x, db + x);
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

// The 16-bit export of sixteen pixels. With t = Y - Dr - Db, m = t + 512 and k = 4 (Dr - 256) + m:
// green is trunc((128 m + 2) / 4) = 32 m + e, e = 1 for negative m, clamped: 32 clamp(m, 0, 1024);
// red is 32 k + e clamped to 0..32768, taken as sat(32 k + e - 32768) (signed saturation, exact
// within the clamp) capped at 0, plus 32768. 16 k - 16384 = 64 Dr + 16 t - 24576 fits 16 bits
// for Y in 0..1024 and Dr, Db in 0..512, and sat(32 k + e - 32768) is the saturating sum of it
// and of itself plus e. Blue likewise.
inline void ExportSamples16(__m256i y, __m256i dr, __m256i db, __m256i sample[3]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(int16_t(-32768));
  const __m256i t = _mm256_sub_epi16(_mm256_sub_epi16(y, dr), db);
  const __m256i negative = _mm256_cmpgt_epi16(_mm256_set1_epi16(-512), t);  // -e
  const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(t, 4), _mm256_set1_epi16(-24576));
  auto channel = [&](__m256i difference) {
    const __m256i h = _mm256_add_epi16(_mm256_slli_epi16(difference, 6), base);
    const __m256i v = _mm256_adds_epi16(h, _mm256_sub_epi16(h, negative));
    return _mm256_xor_si256(_mm256_min_epi16(v, zero), top);
  };
  // clamp(m, 0, 1024) - 512
  const __m256i middle =
      _mm256_min_epi16(_mm256_max_epi16(t, _mm256_set1_epi16(-512)), _mm256_set1_epi16(512));
  sample[0] = channel(dr);
  sample[1] = _mm256_add_epi16(_mm256_slli_epi16(middle, 5), _mm256_set1_epi16(16384));
  sample[2] = channel(db);
}

// Chunk `Chunk` of eight 3-plane pixels from their samples placed by ShuffleMasks::export16x3.
template <int Chunk>
inline __m256i ScatterChunk16(__m256i r, __m256i g, __m256i b) {
  return _mm256_blend_epi16(_mm256_blend_epi16(r, g, SampleWords(1, Chunk)), b,
                            SampleWords(2, Chunk));
}

// Eight pixels in each half of the vectors: 3 planes by word shuffles and blends, the inverse of
// the import's; 4 planes by unpacking, the fourth sample of each pixel kept by a word blend.
void ExportRow16(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                 int32_t planes, uint16_t* dst) {
  int32_t x = 0;
  if (planes == 3) {
    const ShuffleMasks& m = Masks();
    const __m256i red = _mm256_broadcastsi128_si256(m.export16x3[0]);
    const __m256i green = _mm256_broadcastsi128_si256(m.export16x3[1]);
    const __m256i blue = _mm256_broadcastsi128_si256(m.export16x3[2]);
    for (; x + 16 <= count; x += 16) {
      __m256i sample[3];
      ExportSamples16(Load256(y + x), Load256(dr + x), Load256(db + x), sample);
      const __m256i r = _mm256_shuffle_epi8(sample[0], red);
      const __m256i g = _mm256_shuffle_epi8(sample[1], green);
      const __m256i b = _mm256_shuffle_epi8(sample[2], blue);
      // Output words 0..7 | 24..31, 8..15 | 32..39, 16..23 | 40..47.
      const __m256i a = ScatterChunk16<0>(r, g, b);
      const __m256i bc = ScatterChunk16<1>(r, g, b);
      const __m256i c = ScatterChunk16<2>(r, g, b);
      uint16_t* p = dst + x * 3;
      Store256(p, _mm256_permute2x128_si256(a, bc, 0x20));
      Store256(p + 16, _mm256_blend_epi32(c, a, 0xF0));
      Store256(p + 32, _mm256_permute2x128_si256(bc, c, 0x31));
    }
  } else if (planes == 4) {
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 16 <= count; x += 16) {
      __m256i sample[3];
      ExportSamples16(Load256(y + x), Load256(dr + x), Load256(db + x), sample);
      const __m256i rgLow = _mm256_unpacklo_epi16(sample[0], sample[1]);   // pixels 0-3, 8-11
      const __m256i rgHigh = _mm256_unpackhi_epi16(sample[0], sample[1]);  // 4-7, 12-15
      const __m256i bLow = _mm256_unpacklo_epi16(sample[2], zero);
      const __m256i bHigh = _mm256_unpackhi_epi16(sample[2], zero);
      const __m256i w0 = _mm256_unpacklo_epi32(rgLow, bLow);    // pixels 0, 1 | 8, 9
      const __m256i w1 = _mm256_unpackhi_epi32(rgLow, bLow);    // 2, 3 | 10, 11
      const __m256i w2 = _mm256_unpacklo_epi32(rgHigh, bHigh);  // 4, 5 | 12, 13
      const __m256i w3 = _mm256_unpackhi_epi32(rgHigh, bHigh);  // 6, 7 | 14, 15
      uint16_t* p = dst + x * 4;
      auto merge = [](uint16_t* q, __m256i words) {
        Store256(q, _mm256_blend_epi16(words, Load256(q), 0x88));
      };
      merge(p, _mm256_permute2x128_si256(w0, w1, 0x20));
      merge(p + 16, _mm256_permute2x128_si256(w2, w3, 0x20));
      merge(p + 32, _mm256_permute2x128_si256(w0, w1, 0x31));
      merge(p + 48, _mm256_permute2x128_si256(w2, w3, 0x31));
    }
  }
  PlainExportRow16(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

}  // namespace
