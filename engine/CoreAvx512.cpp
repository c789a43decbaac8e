// The filter core's vector loops for AVX-512 (BW and VL): box windows, vertical means, the
// filtered pixels and the row conversions, 32 samples of 16 bits per vector; the rest of a row
// that fills no whole vector goes to the 256-bit conversions of CoreShuffles.h. This unit alone
// is compiled for AVX-512; its loops run only after the processor check of EnginePaths.cpp. It
// defines Avx512Kernels() and nothing else of external linkage, for the reason given in
// CoreAvx2.cpp.
#include "engine/EngineInternal.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "CoreAvx512.cpp is compiled with -mavx512f -mavx512bw -mavx512vl or left out of the build"
#endif

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source, which its
// -Wmaybe-uninitialized takes for the read of an uninitialised value (GCC 13 no longer warns).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/CoreShuffles.h"
#include "engine/CoreVector.h"

namespace {

inline __m512i Load512(const void* p) { return _mm512_loadu_si512(p); }
inline void Store512(void* p, __m512i v) { _mm512_storeu_si512(p, v); }

// Index vectors of the permutes below, built once.
struct WideMasks {
  // 3-plane 8-bit import: the dwords of four 12-byte groups of pixels into four 128-bit lanes,
  // from 64 bytes read at the first group and, for the next four, at byte 32.
  __m512i groups3[2];
  // The dwords R, G, B of the lanes of two vectors (after ShuffleMasks::import8) as the reds
  // and greens of 32 pixels, and the blues in the low half.
  __m512i redGreen8, blue8;
  // 8-bit export: output qwords of 32 pixels from the shuffled lanes (3 planes: each lane's 24
  // bytes in 16 + 8; 4 planes: each lane's first and last four pixels).
  __m512i export8x3[2], export8x4[2];
  __m128i export8x4rgHigh, export8x4bHigh;
  // 16-bit import: word j of sample k is word (planes j + k) & 63 of the first two vectors, or
  // of the last one or two where planes j + k >= 64.
  __m512i import16[2][3];
  __mmask32 upper16[2][3];
  // 16-bit export: output word i of vector o from reds and greens, or from blues where
  // blue16[.][o] has bit i.
  __m512i export16rg[2][4], export16b[2][4];
  __mmask32 blue16[2][4];

  WideMasks() {
    alignas(64) uint32_t d[16];
    auto dwords = [&] { return _mm512_load_si512(d); };
    for (int half = 0; half < 2; ++half) {
      const int first = half == 0 ? 0 : 4;  // group 4 starts at byte 48, dword (48 - 32) / 4
      for (int k = 0; k < 16; ++k) d[k] = uint32_t((first + 3 * (k / 4) + k % 4) % 16);
      groups3[half] = dwords();
    }
    for (int k = 0; k < 16; ++k) d[k] = uint32_t(4 * (k % 8) + k / 8);
    redGreen8 = dwords();
    for (int k = 0; k < 16; ++k) d[k] = uint32_t(4 * (k % 8) + 2);
    blue8 = dwords();
    alignas(64) uint64_t q[8];
    auto qwords = [&] { return _mm512_load_si512(q); };
    // 3 planes: output qword 3j + i is qword 2j + i of the first vector for i < 2, else qword
    // 2j of the second (index 8 on).
    for (int part = 0; part < 2; ++part) {
      for (int k = 0; k < 8; ++k) {
        const int out = 8 * part + k, lane = out / 3, i = out % 3;
        q[k] = out < 12 ? uint64_t(i < 2 ? 2 * lane + i : 8 + 2 * lane) : 0;
      }
      export8x3[part] = qwords();
      for (int k = 0; k < 8; ++k) {
        const int out = 8 * part + k;  // qwords 0, 1: first four pixels of lane out / 4
        q[k] = uint64_t((out % 4 < 2 ? 0 : 8) + 2 * (out / 4) + out % 2);
      }
      export8x4[part] = qwords();
    }
    alignas(16) int8_t b[16];
    for (int k = 0; k < 16; ++k) {
      const int pixel = 4 + k / 4, channel = k % 4;
      b[k] = channel < 2 ? int8_t(8 * channel + pixel) : -1;
    }
    export8x4rgHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    for (int k = 0; k < 16; ++k) b[k] = k % 4 == 2 ? int8_t(4 + k / 4) : -1;
    export8x4bHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    alignas(64) uint16_t w[32];
    auto words = [&] { return _mm512_load_si512(w); };
    for (int planes = 3; planes <= 4; ++planes) {
      for (int sample = 0; sample < 3; ++sample) {
        __mmask32 upper = 0;
        for (int j = 0; j < 32; ++j) {
          const int word = planes * j + sample;
          w[j] = uint16_t(word & 63);
          if (word >= 64) upper |= __mmask32(1u << j);
        }
        import16[planes - 3][sample] = words();
        upper16[planes - 3][sample] = upper;
      }
      for (int out = 0; out < planes; ++out) {
        __mmask32 blue = 0;
        for (int i = 0; i < 32; ++i) {
          const int word = 32 * out + i, pixel = word / planes, sample = word % planes;
          w[i] = uint16_t(sample == 1 ? 32 + pixel : pixel);
          if (sample == 2) blue |= __mmask32(1u << i);
        }
        export16rg[planes - 3][out] = words();
        for (int i = 0; i < 32; ++i) w[i] = uint16_t((32 * out + i) / planes);
        export16b[planes - 3][out] = words();
        blue16[planes - 3][out] = blue;
      }
    }
  }
};

const WideMasks& Wide() {
  static const WideMasks masks;
  return masks;
}

// The 8-bit import 32 pixels at a time, by the rules of ImportRow8: the groups of four pixels
// in the lanes, split by byte shuffles, their dwords of reds, greens and blues gathered by
// dword permutes. The rest of the row goes to ImportRow8.
template <int Planes>
int32_t ImportRows8Wide(const uint8_t* src, int32_t count, int16_t* y, int16_t* dr, int16_t* db) {
  const WideMasks& w = Wide();
  const __m512i groups[2] = {w.groups3[0], w.groups3[1]};
  const __m512i redGreen = w.redGreen8, blueIndex = w.blue8;
  const __m512i mask = _mm512_broadcast_i32x4(Masks().import8[Planes - 3]);
  const __m512i offset = _mm512_set1_epi16(255);
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const uint8_t* p = src + x * Planes;
    __m512i a, b;  // pixels 0..15 and 16..31: R G B - as dwords in each lane
    if (Planes == 3) {
      a = _mm512_permutexvar_epi32(groups[0], Load512(p));
      b = _mm512_permutexvar_epi32(groups[1], Load512(p + 32));
    } else {
      a = Load512(p);
      b = Load512(p + 64);
    }
    a = _mm512_shuffle_epi8(a, mask);
    b = _mm512_shuffle_epi8(b, mask);
    const __m512i rg = _mm512_permutex2var_epi32(a, redGreen, b);
    const __m512i bb = _mm512_permutex2var_epi32(a, blueIndex, b);
    const __m512i red = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(rg));
    const __m512i green = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(rg, 1));
    const __m512i blue = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bb));
    const __m512i notGreen = _mm512_sub_epi16(offset, green);  // 255 - G
    Store512(y + x, _mm512_add_epi16(_mm512_add_epi16(red, blue), _mm512_add_epi16(green, green)));
    Store512(dr + x, _mm512_add_epi16(red, notGreen));
    Store512(db + x, _mm512_add_epi16(blue, notGreen));
  }
  return x;
}

void ImportRow8Wide(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                    int16_t* db) {
  int32_t x = 0;
  if (planes == 3) x = ImportRows8Wide<3>(src, count, y, dr, db);
  if (planes == 4) x = ImportRows8Wide<4>(src, count, y, dr, db);
  ImportRow8(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

// The 16-bit import 32 pixels at a time, by the rules of ImportSamples16 (CoreShuffles.h): the
// samples of each colour gathered by word permutes from the 3 or 4 vectors that hold the
// pixels' samples. The rest of the row goes to ImportRow16.
template <int Planes>
int32_t ImportRows16Wide(const uint16_t* src, int32_t count, int16_t* y, int16_t* dr, int16_t* db) {
  // Copies in registers: the stores below could alias the masks.
  const WideMasks& w = Wide();
  const __m512i index[3] = {w.import16[Planes - 3][0], w.import16[Planes - 3][1],
                            w.import16[Planes - 3][2]};
  const __mmask32 upper[3] = {w.upper16[Planes - 3][0], w.upper16[Planes - 3][1],
                              w.upper16[Planes - 3][2]};
  const __m512i top = _mm512_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const uint16_t* p = src + x * Planes;
    const __m512i v0 = Load512(p);
    const __m512i v1 = Load512(p + 32);
    const __m512i v2 = Load512(p + 64);
    const __m512i v3 = Planes == 4 ? Load512(p + 96) : v2;
    __m512i n[3];  // 32768 - min(S, 32768)
    for (int k = 0; k < 3; ++k) {
      const __m512i low = _mm512_permutex2var_epi16(v0, index[k], v1);
      const __m512i sample =
          Planes == 3
              ? _mm512_mask_permutexvar_epi16(low, upper[k], index[k], v2)
              : _mm512_mask_blend_epi16(upper[k], low, _mm512_permutex2var_epi16(v2, index[k], v3));
      n[k] = _mm512_subs_epu16(top, sample);
    }
    const __m512i g = _mm512_sub_epi16(top, n[1]);
    const __m512i luma = _mm512_avg_epu16(_mm512_avg_epu16(n[0], n[2]), n[1]);
    Store512(y + x, _mm512_srli_epi16(_mm512_sub_epi16(top, luma), 5));
    Store512(dr + x, _mm512_srli_epi16(_mm512_sub_epi16(top, _mm512_avg_epu16(n[0], g)), 6));
    Store512(db + x, _mm512_srli_epi16(_mm512_sub_epi16(top, _mm512_avg_epu16(n[2], g)), 6));
  }
  return x;
}

void ImportRow16Wide(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                     int16_t* db) {
  int32_t x = 0;
  if (planes == 3) x = ImportRows16Wide<3>(src, count, y, dr, db);
  if (planes == 4) x = ImportRows16Wide<4>(src, count, y, dr, db);
  ImportRow16(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

// The 8-bit export 32 pixels at a time, by the rules of ExportRow8: eight pixels in each lane
// by the same byte shuffles, the lanes' output bytes put in order by qword permutes; 4 planes
// written by masked stores that leave the fourth sample as it was. The rest goes to ExportRow8.
template <int Planes>
int32_t ExportRows8Wide(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                        uint8_t* dst) {
  const ShuffleMasks& m = Masks();
  const WideMasks& w = Wide();
  const __m512i offset = _mm512_set1_epi16(255);
  const __m512i two = _mm512_set1_epi16(2);
  const __m512i three = _mm512_set1_epi16(3);
  const __m512i rgMask[2] = {
      _mm512_broadcast_i32x4(Planes == 3 ? m.export8rg[0] : m.export8x4rg),
      _mm512_broadcast_i32x4(Planes == 3 ? m.export8rg[1] : w.export8x4rgHigh)};
  const __m512i bMask[2] = {_mm512_broadcast_i32x4(Planes == 3 ? m.export8b[0] : m.export8x4b),
                            _mm512_broadcast_i32x4(Planes == 3 ? m.export8b[1] : w.export8x4bHigh)};
  const __m512i order[2] = {Planes == 3 ? w.export8x3[0] : w.export8x4[0],
                            Planes == 3 ? w.export8x3[1] : w.export8x4[1]};
  const __mmask64 colours = 0x7777777777777777ull;  // samples 0..2 of each 4-byte pixel
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m512i r = _mm512_sub_epi16(Load512(dr + x), offset);
    const __m512i b = _mm512_sub_epi16(Load512(db + x), offset);
    const __m512i n =
        _mm512_add_epi16(_mm512_sub_epi16(_mm512_sub_epi16(Load512(y + x), r), b), two);
    const __m512i green = _mm512_srai_epi16(
        _mm512_add_epi16(n, _mm512_and_si512(_mm512_srai_epi16(n, 15), three)), 2);
    const __m512i rg = _mm512_packus_epi16(_mm512_add_epi16(r, green), green);
    const __m512i bb = _mm512_packus_epi16(_mm512_add_epi16(b, green), _mm512_add_epi16(b, green));
    const __m512i first =
        _mm512_or_si512(_mm512_shuffle_epi8(rg, rgMask[0]), _mm512_shuffle_epi8(bb, bMask[0]));
    const __m512i second =
        _mm512_or_si512(_mm512_shuffle_epi8(rg, rgMask[1]), _mm512_shuffle_epi8(bb, bMask[1]));
    uint8_t* p = dst + x * Planes;
    if (Planes == 3) {
      Store512(p, _mm512_permutex2var_epi64(first, order[0], second));
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(p + 64),
          _mm512_castsi512_si256(_mm512_permutex2var_epi64(first, order[1], second)));
    } else {
      _mm512_mask_storeu_epi8(p, colours, _mm512_permutex2var_epi64(first, order[0], second));
      _mm512_mask_storeu_epi8(p + 64, colours, _mm512_permutex2var_epi64(first, order[1], second));
    }
  }
  return x;
}

void ExportRow8Wide(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                    int32_t planes, uint8_t* dst) {
  int32_t x = 0;
  if (planes == 3) x = ExportRows8Wide<3>(y, dr, db, count, dst);
  if (planes == 4) x = ExportRows8Wide<4>(y, dr, db, count, dst);
  ExportRow8(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

// The 16-bit export 32 pixels at a time, by the rules of ExportSamples16 (CoreShuffles.h), the
// output words gathered by word permutes; 4 planes written by masked stores that leave the
// fourth sample as it was. The rest goes to ExportRow16.
template <int Planes>
int32_t ExportRows16Wide(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                         uint16_t* dst) {
  // Copies in registers: the stores below could alias the masks.
  const WideMasks& w = Wide();
  __m512i redGreen[Planes], blue[Planes];
  __mmask32 blueWords[Planes];
  for (int out = 0; out < Planes; ++out) {
    redGreen[out] = w.export16rg[Planes - 3][out];
    blue[out] = w.export16b[Planes - 3][out];
    blueWords[out] = w.blue16[Planes - 3][out];
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i top = _mm512_set1_epi16(int16_t(-32768));
  const __m512i low = _mm512_set1_epi16(-512);
  const __m512i high = _mm512_set1_epi16(512);
  const __m512i bias = _mm512_set1_epi16(-24576);
  const __m512i half = _mm512_set1_epi16(16384);
  const __mmask32 colours = 0x77777777u;  // samples 0..2 of each 4-word pixel
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m512i t =
        _mm512_sub_epi16(_mm512_sub_epi16(Load512(y + x), Load512(dr + x)), Load512(db + x));
    const __mmask32 negative = _mm512_cmpgt_epi16_mask(low, t);  // e = 1
    const __m512i base = _mm512_add_epi16(_mm512_slli_epi16(t, 4), bias);
    auto channel = [&](__m512i difference) {
      const __m512i h = _mm512_add_epi16(_mm512_slli_epi16(difference, 6), base);
      const __m512i v = _mm512_adds_epi16(h, _mm512_mask_add_epi16(h, negative, h, one));
      return _mm512_xor_si512(_mm512_min_epi16(v, zero), top);
    };
    const __m512i r = channel(Load512(dr + x));
    const __m512i g = _mm512_add_epi16(
        _mm512_slli_epi16(_mm512_min_epi16(_mm512_max_epi16(t, low), high), 5), half);
    const __m512i b = channel(Load512(db + x));
    uint16_t* p = dst + x * Planes;
    for (int out = 0; out < Planes; ++out) {
      const __m512i words = _mm512_mask_permutexvar_epi16(
          _mm512_permutex2var_epi16(r, redGreen[out], g), blueWords[out], blue[out], b);
      if (Planes == 3) {
        Store512(p + 32 * out, words);
      } else {
        _mm512_mask_storeu_epi16(p + 32 * out, colours, words);
      }
    }
  }
  return x;
}

void ExportRow16Wide(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                     int32_t planes, uint16_t* dst) {
  int32_t x = 0;
  if (planes == 3) x = ExportRows16Wide<3>(y, dr, db, count, dst);
  if (planes == 4) x = ExportRows16Wide<4>(y, dr, db, count, dst);
  ExportRow16(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

const EngineKernels kAvx512Kernels = {
    "avx512",        ImportRow8Wide, ImportRow16Wide,     ExportRow8Wide,
    ExportRow16Wide, BoxWindows,     VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Avx512Kernels() { return &kAvx512Kernels; }
