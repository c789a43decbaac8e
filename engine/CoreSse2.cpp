// The filter core's vector loops for SSE2, the baseline of every x86 build, and the row
// conversions with unpacks of whole pixel words (SSE2 has no byte shuffle).
#include "engine/EngineInternal.h"

#if defined(__SSE2__) && !defined(HUSHGRAIN_PLAIN_LOOPS)
#include <cstring>

#include "engine/CoreVector.h"

namespace {

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four 16-bit lanes of each of four pixels, two pixels a vector (R G B - R G B -), into
// R0..R3 G0..G3 and B0..B3 - - - -.
inline void Transpose(__m128i pixels01, __m128i pixels23, __m128i& rg, __m128i& b) {
  const __m128i t0 = _mm_unpacklo_epi16(pixels01, pixels23);  // R0 R2 G0 G2 B0 B2 - -
  const __m128i t1 = _mm_unpackhi_epi16(pixels01, pixels23);  // R1 R3 G1 G3 B1 B3 - -
  rg = _mm_unpacklo_epi16(t0, t1);
  b = _mm_unpackhi_epi16(t0, t1);
}

// Eight pixels at a time, each read as one 32-bit word; with 3 planes a word takes the next
// pixel's first sample too, so the last pixel of a row is left to the plain loop.
void ImportRow8(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                int16_t* db) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    auto word = [](const uint8_t* p) {
      int32_t w;
      std::memcpy(&w, p, 4);
      return _mm_cvtsi32_si128(w);
    };
    // R G B - of four pixels as 16-bit lanes, transposed.
    auto group = [&](const uint8_t* p, __m128i& rg, __m128i& b) {
      const __m128i bytes =
          _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(p), word(p + planes)),
                             _mm_unpacklo_epi32(word(p + 2 * planes), word(p + 3 * planes)));
      const __m128i zero = _mm_setzero_si128();
      Transpose(_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero), rg, b);
    };
    const __m128i offset = _mm_set1_epi16(255);
    const int32_t reach = planes == 3 ? 9 : 8;
    for (; x + reach <= count; x += 8) {
      const uint8_t* p = src + x * planes;
      __m128i rg0, b0, rg1, b1;
      group(p, rg0, b0);
      group(p + 4 * planes, rg1, b1);
      const __m128i red = _mm_unpacklo_epi64(rg0, rg1);
      const __m128i green = _mm_unpackhi_epi64(rg0, rg1);
      const __m128i blue = _mm_unpacklo_epi64(b0, b1);
      Store128(y + x, _mm_add_epi16(_mm_add_epi16(red, blue), _mm_add_epi16(green, green)));
      Store128(dr + x, _mm_add_epi16(_mm_sub_epi16(red, green), offset));
      Store128(db + x, _mm_add_epi16(_mm_sub_epi16(blue, green), offset));
    }
  }
  PlainImportRow8(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

// The 16-bit rules in 16-bit lanes, as in the AVX2 loops (ImportSamples16 of CoreShuffles.h):
// with N = 32768 - min(S, 32768) and avg the mean rounded up, (R + 2G + B) >> 7 is
// (32768 - avg(avg(Nr, Nb), Ng)) >> 5 and (R - G + 32768) >> 7 is (32768 - avg(Nr, G)) >> 6.
void ImportRow16(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                 int16_t* db) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    // Two pixels of four samples each; with 3 planes each pixel is read with the next one's
    // first sample.
    auto pair = [&](const uint16_t* p) {
      if (planes == 4) return Load128(p);
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3)));
    };
    const __m128i top = _mm_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
    const int32_t reach = planes == 3 ? 9 : 8;
    for (; x + reach <= count; x += 8) {
      const uint16_t* p = src + x * planes;
      __m128i rg0, b0, rg1, b1;
      Transpose(pair(p), pair(p + 2 * planes), rg0, b0);
      Transpose(pair(p + 4 * planes), pair(p + 6 * planes), rg1, b1);
      const __m128i nr = _mm_subs_epu16(top, _mm_unpacklo_epi64(rg0, rg1));
      const __m128i ng = _mm_subs_epu16(top, _mm_unpackhi_epi64(rg0, rg1));
      const __m128i nb = _mm_subs_epu16(top, _mm_unpacklo_epi64(b0, b1));
      const __m128i g = _mm_sub_epi16(top, ng);
      const __m128i luma = _mm_avg_epu16(_mm_avg_epu16(nr, nb), ng);
      Store128(y + x, _mm_srli_epi16(_mm_sub_epi16(top, luma), 5));
      Store128(dr + x, _mm_srli_epi16(_mm_sub_epi16(top, _mm_avg_epu16(nr, g)), 6));
      Store128(db + x, _mm_srli_epi16(_mm_sub_epi16(top, _mm_avg_epu16(nb, g)), 6));
    }
  }
  PlainImportRow16(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

// Pixels as R G B - words of 16-bit samples: pixels 0, 1 in words[0], 2, 3 in words[1] and so
// on, from eight lanes of each sample.
inline void PixelWords(__m128i red, __m128i green, __m128i blue, __m128i words[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgLow = _mm_unpacklo_epi16(red, green);
  const __m128i rgHigh = _mm_unpackhi_epi16(red, green);
  const __m128i bLow = _mm_unpacklo_epi16(blue, zero);
  const __m128i bHigh = _mm_unpackhi_epi16(blue, zero);
  words[0] = _mm_unpacklo_epi32(rgLow, bLow);
  words[1] = _mm_unpackhi_epi32(rgLow, bLow);
  words[2] = _mm_unpacklo_epi32(rgHigh, bHigh);
  words[3] = _mm_unpackhi_epi32(rgHigh, bHigh);
}

// With 3 planes each pixel is written as a whole word whose last sample is the next pixel's
// first, written again by the next word; so the last pixel of a row is left to the plain loop.
void ExportRow8(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                int32_t planes, uint8_t* dst) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const __m128i offset = _mm_set1_epi16(255);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i three = _mm_set1_epi16(3);
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
    const int32_t reach = planes == 3 ? 9 : 8;
    for (; x + reach <= count; x += 8) {
      const __m128i r = _mm_sub_epi16(Load128(dr + x), offset);
      const __m128i b = _mm_sub_epi16(Load128(db + x), offset);
      const __m128i n = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(Load128(y + x), r), b), two);
      // The division by 4 toward zero: negative n is raised by 3 first.
      const __m128i green =
          _mm_srai_epi16(_mm_add_epi16(n, _mm_and_si128(_mm_srai_epi16(n, 15), three)), 2);
      // Saturating packs clamp to 0..255: R0..R7 G0..G7, and B0..B7.
      const __m128i rg = _mm_packus_epi16(_mm_add_epi16(r, green), green);
      const __m128i blue = _mm_packus_epi16(_mm_add_epi16(b, green), zero);
      const __m128i pairs = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));  // R0 G0 R1 G1 ..
      const __m128i third = _mm_unpacklo_epi8(blue, zero);                  // B0 0 B1 0 ..
      __m128i low = _mm_unpacklo_epi16(pairs, third);  // pixels 0..3 as R G B 0
      __m128i high = _mm_unpackhi_epi16(pairs, third);
      uint8_t* p = dst + x * planes;
      if (planes == 4) {
        // Whole pixels; the fourth sample of each is written back as it was.
        Store128(p, _mm_or_si128(_mm_and_si128(Load128(p), keep), low));
        Store128(p + 16, _mm_or_si128(_mm_and_si128(Load128(p + 16), keep), high));
      } else {
        for (int k = 0; k < 8; ++k) {
          const int32_t word = _mm_cvtsi128_si32(k < 4 ? low : high);
          std::memcpy(p + 3 * k, &word, 4);
          if (k < 4) {
            low = _mm_srli_si128(low, 4);
          } else {
            high = _mm_srli_si128(high, 4);
          }
        }
      }
    }
  }
  PlainExportRow8(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

// The 16-bit rule in 16-bit lanes, as in the AVX2 loops (ExportSamples16 of CoreShuffles.h):
// with t = Y - Dr - Db, green 32 clamp(t + 512, 0, 1024); red sat(32 k + e - 32768) capped at 0,
// plus 32768, from h = 16 k - 16384 = 64 Dr + 16 t - 24576 as the saturating sum of h and h + e.
void ExportRow16(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                 int32_t planes, uint16_t* dst) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(int16_t(-32768));
    const __m128i low = _mm_set1_epi16(-512);
    const __m128i high = _mm_set1_epi16(512);
    const __m128i bias = _mm_set1_epi16(-24576);
    const __m128i half = _mm_set1_epi16(16384);
    const __m128i keep = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const int32_t reach = planes == 3 ? 9 : 8;
    for (; x + reach <= count; x += 8) {
      const __m128i red = Load128(dr + x);
      const __m128i blue = Load128(db + x);
      const __m128i t = _mm_sub_epi16(_mm_sub_epi16(Load128(y + x), red), blue);
      const __m128i negative = _mm_cmpgt_epi16(low, t);  // -e
      const __m128i base = _mm_add_epi16(_mm_slli_epi16(t, 4), bias);
      auto channel = [&](__m128i difference) {
        const __m128i h = _mm_add_epi16(_mm_slli_epi16(difference, 6), base);
        const __m128i v = _mm_adds_epi16(h, _mm_sub_epi16(h, negative));
        return _mm_xor_si128(_mm_min_epi16(v, zero), top);
      };
      const __m128i green =
          _mm_add_epi16(_mm_slli_epi16(_mm_min_epi16(_mm_max_epi16(t, low), high), 5), half);
      __m128i words[4];
      PixelWords(channel(red), green, channel(blue), words);
      uint16_t* p = dst + x * planes;
      if (planes == 4) {
        for (int part = 0; part < 4; ++part) {
          Store128(p + 8 * part, _mm_or_si128(_mm_and_si128(Load128(p + 8 * part), keep), words[part]));
        }
      } else {
        for (int part = 0; part < 4; ++part) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6 * part), words[part]);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6 * part + 3),
                           _mm_unpackhi_epi64(words[part], words[part]));
        }
      }
    }
  }
  PlainExportRow16(y + x, dr + x, db + x, count - x, planes, dst + x * planes);
}

const EngineKernels kSse2Kernels = {
    "sse2",     ImportRow8,          ImportRow16,        ExportRow8, ExportRow16,
    BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Sse2Kernels() { return &kSse2Kernels; }
#else
const EngineKernels* Sse2Kernels() { return nullptr; }
#endif
