// The working buffer: its size and regions, and the conversions between host pixels and cells.
#include <cstddef>
#include <cstring>

#include "engine/EngineInternal.h"

#if defined(__SSE2__) && !defined(HUSHGRAIN_PLAIN_LOOPS)
#include <emmintrin.h>
#define HUSHGRAIN_SSE2 1
#endif

namespace {

int32_t FilterWidth(const FilterRecord& record) {
  return int32_t(record.filterRect.right) - int32_t(record.filterRect.left);
}

// 16-bit samples above the host's 16-bit range (32768) are taken as 32768, so that cells stay
// inside the ranges that the tables are indexed by.
int32_t Sample16(const uint16_t* sample) { return *sample > 32768 ? 32768 : *sample; }

}  // namespace

int32_t WorkingBufferSize(const FilterRecord& record) {
  // 53 x (W + 21) input cells, 32 x W output cells, three lines of W + 21 integers.
  return 1372 * FilterWidth(record) + 18060;
}

void LayoutWorkingBuffer(FilterEngine& engine, const FilterRecord& record, void* memory) {
  const int32_t width = FilterWidth(record);
  engine.layoutWidth = width;
  engine.inputCells = static_cast<PixelCell*>(memory);
  engine.outputCells = engine.inputCells + ptrdiff_t(53) * (width + 21);
  engine.lumaLine = reinterpret_cast<int32_t*>(engine.outputCells + ptrdiff_t(32) * width);
  engine.columnSumsDr = engine.lumaLine + (width + 21);
  engine.columnSumsDb = engine.columnSumsDr + (width + 21);
}

namespace {

// The strip loops write only the Y, Dr and Db words of a cell and only samples 0..2 of a pixel.
// Each is compiled for 3 and 4 planes as constants, which lets the compiler unroll and schedule
// the pixel loop, and for any other count.
#if HUSHGRAIN_SSE2
// The 8-bit import rule for the two pixels in the 16-bit lanes R G B - R G B - of samples, into
// two cells; only their Y, Dr and Db words are written.
inline void ImportPair8(__m128i samples, PixelCell* dst) {
  // R G G B per pixel: one multiply-add gives R + G and G + B, the other R - G and B - G.
  const __m128i rggb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(samples, _MM_SHUFFLE(2, 1, 1, 0)),
                                           _MM_SHUFFLE(2, 1, 1, 0));
  const __m128i halves = _mm_madd_epi16(rggb, _mm_set1_epi16(1));
  const __m128i luma = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i differences = _mm_add_epi32(
      _mm_madd_epi16(rggb, _mm_set_epi16(1, -1, -1, 1, 1, -1, -1, 1)), _mm_set1_epi32(255));
  // Y0 Dr0 Y0 Db0 and Y1 Dr1 Y1 Db1.
  const __m128i cell0 = _mm_unpacklo_epi32(luma, differences);
  const __m128i cell1 = _mm_unpackhi_epi32(luma, differences);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), cell0);
  dst[0].Db = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell0, _MM_SHUFFLE(3, 3, 3, 3)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 1), cell1);
  dst[1].Db = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell1, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Four 8-bit pixels, planes samples apart (3 or 4), into four cells.
inline void ImportLanes8(const uint8_t* src, int32_t planes, PixelCell* dst) {
  auto word = [](const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return _mm_cvtsi32_si128(w);
  };
  const __m128i pixels =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(src), word(src + planes)),
                         _mm_unpacklo_epi32(word(src + 2 * planes), word(src + 3 * planes)));
  const __m128i zero = _mm_setzero_si128();
  ImportPair8(_mm_unpacklo_epi8(pixels, zero), dst);
  ImportPair8(_mm_unpackhi_epi8(pixels, zero), dst + 2);
}

// Four 16-bit pixels, planes samples apart (3 or 4), into four cells. With 3 planes each
// pixel's four samples are read with the next pixel's first one.
template <int Planes>
inline void ImportLanes16(const uint16_t* src, PixelCell* dst) {
  __m128i pixels01, pixels23;  // R G B - of two pixels each
  if constexpr (Planes == 4) {
    pixels01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    pixels23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
  } else {
    auto pixel = [](const uint16_t* p) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    pixels01 = _mm_unpacklo_epi64(pixel(src), pixel(src + 3));
    pixels23 = _mm_unpacklo_epi64(pixel(src + 6), pixel(src + 9));
  }
  // Samples above 32768 taken as 32768: v - max(v - 32768, 0) in unsigned 16-bit lanes.
  const __m128i top = _mm_set1_epi16(int16_t(-32768));
  pixels01 = _mm_sub_epi16(pixels01, _mm_subs_epu16(pixels01, top));
  pixels23 = _mm_sub_epi16(pixels23, _mm_subs_epu16(pixels23, top));
  const __m128i zero = _mm_setzero_si128();
  const __m128i p0 = _mm_unpacklo_epi16(pixels01, zero);  // R0 G0 B0 -
  const __m128i p1 = _mm_unpackhi_epi16(pixels01, zero);
  const __m128i p2 = _mm_unpacklo_epi16(pixels23, zero);
  const __m128i p3 = _mm_unpackhi_epi16(pixels23, zero);
  const __m128i rg01 = _mm_unpacklo_epi32(p0, p1);  // R0 R1 G0 G1
  const __m128i rg23 = _mm_unpacklo_epi32(p2, p3);
  const __m128i red = _mm_unpacklo_epi64(rg01, rg23);
  const __m128i green = _mm_unpackhi_epi64(rg01, rg23);
  const __m128i blue = _mm_unpacklo_epi64(_mm_unpackhi_epi32(p0, p1), _mm_unpackhi_epi32(p2, p3));
  const __m128i offset = _mm_set1_epi32(32768);
  const __m128i luma =
      _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(red, blue), _mm_add_epi32(green, green)), 7);
  const __m128i dr = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(red, green), offset), 7);
  const __m128i db = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(blue, green), offset), 7);
  // Y Dr of each cell as one 8-byte store, Db on its own.
  const __m128i cells01 = _mm_unpacklo_epi32(luma, dr);  // Y0 Dr0 Y1 Dr1
  const __m128i cells23 = _mm_unpackhi_epi32(luma, dr);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), cells01);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 1), _mm_unpackhi_epi64(cells01, cells01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2), cells23);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3), _mm_unpackhi_epi64(cells23, cells23));
  dst[0].Db = _mm_cvtsi128_si32(db);
  dst[1].Db = _mm_cvtsi128_si32(_mm_shuffle_epi32(db, _MM_SHUFFLE(1, 1, 1, 1)));
  dst[2].Db = _mm_cvtsi128_si32(_mm_shuffle_epi32(db, _MM_SHUFFLE(2, 2, 2, 2)));
  dst[3].Db = _mm_cvtsi128_si32(_mm_shuffle_epi32(db, _MM_SHUFFLE(3, 3, 3, 3)));
}
#endif

// One pixel's cell by the import rule of its depth.
template <typename Sample>
inline PixelCell ImportPixel(const Sample* src) {
  if constexpr (sizeof(Sample) == 2) {
    return ImportPixel16(Sample16(src), Sample16(src + 1), Sample16(src + 2));
  } else {
    return ImportPixel8(src[0], src[1], src[2]);
  }
}

inline void StoreCell(const PixelCell& cell, PixelCell* dst) {
  dst->Y = cell.Y;
  dst->Dr = cell.Dr;
  dst->Db = cell.Db;
}

// count pixels, stride samples apart, into consecutive cells.
template <typename Sample, int Planes>
void ImportPixels(const Sample* src, int32_t stride, PixelCell* dst, int32_t count) {
  int32_t x = 0;
#if HUSHGRAIN_SSE2
  if constexpr (sizeof(Sample) == 1 && Planes >= 3) {
    // Four pixels at a time, each read as one 32-bit word; with 3 planes the word takes the
    // next pixel's first sample too, so the last pixel is left to the loop below.
    for (; x + 4 + (Planes == 3 ? 1 : 0) <= count; x += 4, src += 4 * Planes, dst += 4) {
      ImportLanes8(src, Planes, dst);
    }
  }
  if constexpr (sizeof(Sample) == 2 && Planes >= 3) {
    for (; x + 4 + (Planes == 3 ? 1 : 0) <= count; x += 4, src += 4 * Planes, dst += 4) {
      ImportLanes16<Planes>(reinterpret_cast<const uint16_t*>(src), dst);
    }
  }
#endif
  for (; x < count; ++x, src += stride, ++dst) StoreCell(ImportPixel(src), dst);
}

// Cells first..last - 1 of every row of the strip's input. Cells outside the delivered pixels
// take the nearest delivered one (see StripInput).
template <typename Sample, int Planes>
void ImportRows(FilterEngine& engine, const FilterRecord& record, int32_t planes, int32_t first,
                int32_t last) {
  const StripInput in = StripInputOf(record);
  const int32_t stride = Planes > 0 ? Planes : planes;
  // first..last - 1 in three runs: left of the delivered columns, over them, right of them.
  const int32_t innerFirst = in.left < first ? first : (in.left > last ? last : in.left);
  const int32_t right = in.left + in.deliveredWidth;
  const int32_t innerLast = right < innerFirst ? innerFirst : (right > last ? last : right);
  for (int32_t y = 0; y < in.rows; ++y) {
    int32_t sourceRow = y - in.top;
    sourceRow = sourceRow < 0 ? 0 : (sourceRow >= in.deliveredRows ? in.deliveredRows - 1 : sourceRow);
    const Sample* src = reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(record.inData) +
                                                        ptrdiff_t(sourceRow) * record.inRowBytes);
    PixelCell* cells = engine.inputCells + ptrdiff_t(y) * in.width;
    if (innerFirst < innerLast) {
      ImportPixels<Sample, Planes>(src + ptrdiff_t(innerFirst - in.left) * stride, stride,
                                   cells + innerFirst, innerLast - innerFirst);
    }
    if (first < innerFirst) {
      const PixelCell edge = ImportPixel(src);
      for (int32_t x = first; x < innerFirst; ++x) StoreCell(edge, cells + x);
    }
    if (innerLast < last) {
      const PixelCell edge = ImportPixel(src + ptrdiff_t(in.deliveredWidth - 1) * stride);
      for (int32_t x = innerLast; x < last; ++x) StoreCell(edge, cells + x);
    }
  }
}

#if HUSHGRAIN_SSE2
// The export rule for four cells at once: their R, G, B before clamping, in four lanes each.
template <typename Sample>
inline void ExportLanes(const PixelCell* cells, __m128i& red, __m128i& green, __m128i& blue) {
  const __m128i* p = reinterpret_cast<const __m128i*>(cells);
  const __m128i c0 = _mm_loadu_si128(p);
  const __m128i c1 = _mm_loadu_si128(p + 1);
  const __m128i c2 = _mm_loadu_si128(p + 2);
  const __m128i c3 = _mm_loadu_si128(p + 3);
  const __m128i yr01 = _mm_unpacklo_epi32(c0, c1);  // Y0 Y1 Dr0 Dr1
  const __m128i yr23 = _mm_unpacklo_epi32(c2, c3);
  const __m128i b01 = _mm_unpackhi_epi32(c0, c1);  // - - Db0 Db1
  const __m128i b23 = _mm_unpackhi_epi32(c2, c3);
  __m128i y = _mm_unpacklo_epi64(yr01, yr23);
  __m128i r = _mm_unpackhi_epi64(yr01, yr23);
  __m128i b = _mm_unpackhi_epi64(b01, b23);
  if constexpr (sizeof(Sample) == 2) {
    const __m128i offset = _mm_set1_epi32(32768);
    y = _mm_slli_epi32(y, 7);
    r = _mm_sub_epi32(_mm_slli_epi32(r, 7), offset);
    b = _mm_sub_epi32(_mm_slli_epi32(b, 7), offset);
  } else {
    const __m128i offset = _mm_set1_epi32(255);
    r = _mm_sub_epi32(r, offset);
    b = _mm_sub_epi32(b, offset);
  }
  // (n + 3) >> 2 for negative n and n >> 2 otherwise: the division by 4 toward zero.
  const __m128i n = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(y, r), b), _mm_set1_epi32(2));
  green =
      _mm_srai_epi32(_mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), _mm_set1_epi32(3))), 2);
  red = _mm_add_epi32(r, green);
  blue = _mm_add_epi32(b, green);
}

// Clamps to 0..32768.
inline __m128i Clamp16(__m128i v) {
  const __m128i top = _mm_set1_epi32(32768);
  v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
  const __m128i above = _mm_cmpgt_epi32(v, top);
  return _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, top));
}

// Four pixels of clamped samples 0..32768 into 16-bit samples 0, 1 and 2 of each. With 4 planes
// whole pixels are written, the fourth sample as it was; with 3 planes each pixel is written as
// four samples, the fourth being the next pixel's first, which the next store writes again.
template <int Planes>
inline void StorePixels16(uint16_t* dst, __m128i red, __m128i green, __m128i blue) {
  // Shifted by -32768 the values fit the signed saturating pack exactly; the xor shifts back.
  const __m128i offset = _mm_set1_epi32(32768);
  const __m128i flip = _mm_set1_epi16(int16_t(-32768));
  const __m128i rg = _mm_xor_si128(
      _mm_packs_epi32(_mm_sub_epi32(red, offset), _mm_sub_epi32(green, offset)), flip);
  const __m128i b = _mm_xor_si128(
      _mm_packs_epi32(_mm_sub_epi32(blue, offset), _mm_sub_epi32(blue, offset)), flip);
  const __m128i pairs = _mm_unpacklo_epi16(rg, _mm_srli_si128(rg, 8));  // R0 G0 R1 G1 ..
  const __m128i third = _mm_unpacklo_epi16(b, _mm_setzero_si128());     // B0 0 B1 0 ..
  const __m128i pixels01 = _mm_unpacklo_epi32(pairs, third);            // R0 G0 B0 0 R1 G1 B1 0
  const __m128i pixels23 = _mm_unpackhi_epi32(pairs, third);
  if constexpr (Planes == 4) {
    __m128i* p = reinterpret_cast<__m128i*>(dst);
    const __m128i fourth = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), fourth), pixels01));
    _mm_storeu_si128(p + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + 1), fourth), pixels23));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), pixels01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3), _mm_unpackhi_epi64(pixels01, pixels01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 6), pixels23);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 9), _mm_unpackhi_epi64(pixels23, pixels23));
  }
}
#endif

template <typename Sample, int Planes>
void ExportRows(const FilterEngine& engine, const FilterRecord& record, int32_t planes,
                int32_t first, int32_t last) {
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  const int32_t width = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t stride = Planes > 0 ? Planes : planes;
  for (int32_t y = 0; y < rows; ++y) {
    Sample* dst = reinterpret_cast<Sample*>(static_cast<uint8_t*>(record.outData) +
                                            ptrdiff_t(y) * record.outRowBytes) +
                  ptrdiff_t(first) * stride;
    const PixelCell* src = engine.outputCells + ptrdiff_t(y) * width + first;
    int32_t x = first;
#if HUSHGRAIN_SSE2
    for (; x + 4 <= last; x += 4, dst += 4 * stride, src += 4) {
      __m128i red, green, blue;
      ExportLanes<Sample>(src, red, green, blue);
      if constexpr (sizeof(Sample) == 2 && Planes >= 3) {
        if (Planes == 4 || x + 5 <= last) {
          StorePixels16<Planes>(reinterpret_cast<uint16_t*>(dst), Clamp16(red), Clamp16(green),
                                Clamp16(blue));
          continue;
        }
      }
      if constexpr (sizeof(Sample) == 2) {
        alignas(16) int32_t samples[12];
        _mm_store_si128(reinterpret_cast<__m128i*>(samples), Clamp16(red));
        _mm_store_si128(reinterpret_cast<__m128i*>(samples + 4), Clamp16(green));
        _mm_store_si128(reinterpret_cast<__m128i*>(samples + 8), Clamp16(blue));
        for (int k = 0; k < 4; ++k) {
          dst[k * stride] = Sample(samples[k]);
          dst[k * stride + 1] = Sample(samples[4 + k]);
          dst[k * stride + 2] = Sample(samples[8 + k]);
        }
      } else {
        // Saturating packs clamp to 0..255 (the values fit 16 bits): R0..R3 G0..G3 B0..B3.
        const __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(red, green), _mm_packs_epi32(blue, blue));
        // One word R G B 0 per pixel.
        __m128i words =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 4)),
                               _mm_unpacklo_epi8(_mm_srli_si128(packed, 8), _mm_setzero_si128()));
        if constexpr (Planes == 4) {
          // Four whole pixels; the fourth sample of each is written back as it was.
          __m128i* pixels = reinterpret_cast<__m128i*>(dst);
          const __m128i fourth = _mm_set1_epi32(int32_t(0xFF000000u));
          _mm_storeu_si128(pixels,
                           _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pixels), fourth), words));
        } else if (Planes == 3 && x + 5 <= last) {
          // Overlapping words: each one's fourth byte is the next pixel's first sample, which
          // the next word (or the next group) writes again.
          for (int k = 0; k < 4; ++k) {
            const int32_t word = _mm_cvtsi128_si32(words);
            std::memcpy(dst + 3 * k, &word, 4);
            words = _mm_srli_si128(words, 4);
          }
        } else {
          alignas(16) uint8_t samples[16];
          _mm_store_si128(reinterpret_cast<__m128i*>(samples), packed);
          for (int k = 0; k < 4; ++k) {
            dst[k * stride] = samples[k];
            dst[k * stride + 1] = samples[4 + k];
            dst[k * stride + 2] = samples[8 + k];
          }
        }
      }
    }
#endif
    for (; x < last; ++x, dst += stride, ++src) {
      int32_t rgb[3];
      if constexpr (sizeof(Sample) == 2) {
        ExportPixel16(*src, rgb);
      } else {
        ExportPixel8(*src, rgb);
      }
      dst[0] = Sample(rgb[0]);
      dst[1] = Sample(rgb[1]);
      dst[2] = Sample(rgb[2]);
    }
  }
}

template <typename Sample>
void ImportColumns(FilterEngine& engine, const FilterRecord& record, int32_t first, int32_t last) {
  if (record.planes == 3) {
    ImportRows<Sample, 3>(engine, record, 3, first, last);
  } else if (record.planes == 4) {
    ImportRows<Sample, 4>(engine, record, 4, first, last);
  } else {
    ImportRows<Sample, 0>(engine, record, record.planes, first, last);
  }
}

template <typename Sample>
void ExportColumns(const FilterEngine& engine, const FilterRecord& record, int32_t first,
                   int32_t last) {
  if (record.planes == 3) {
    ExportRows<Sample, 3>(engine, record, 3, first, last);
  } else if (record.planes == 4) {
    ExportRows<Sample, 4>(engine, record, 4, first, last);
  } else {
    ExportRows<Sample, 0>(engine, record, record.planes, first, last);
  }
}

int32_t InWidth(const FilterRecord& record) { return StripInputOf(record).width; }

int32_t OutWidth(const FilterRecord& record) {
  return int32_t(record.outRect.right) - int32_t(record.outRect.left);
}

}  // namespace

StripInput StripInputOf(const FilterRecord& record) {
  const Rect& out = record.outRect;
  const Rect& delivered = record.inRect;
  StripInput in;
  in.width = int32_t(out.right) - int32_t(out.left) + 21;
  in.rows = int32_t(out.bottom) - int32_t(out.top) + 21;
  in.top = int32_t(delivered.top) - (int32_t(out.top) - 10);
  in.left = int32_t(delivered.left) - (int32_t(out.left) - 10);
  in.deliveredRows = int32_t(delivered.bottom) - int32_t(delivered.top);
  in.deliveredWidth = int32_t(delivered.right) - int32_t(delivered.left);
  return in;
}

void ImportStrip8(FilterEngine& engine, const FilterRecord& record) {
  ImportColumns<uint8_t>(engine, record, 0, InWidth(record));
}

void ImportStrip16(FilterEngine& engine, const FilterRecord& record) {
  ImportColumns<uint16_t>(engine, record, 0, InWidth(record));
}

void ExportStrip8(const FilterEngine& engine, const FilterRecord& record) {
  ExportColumns<uint8_t>(engine, record, 0, OutWidth(record));
}

void ExportStrip16(const FilterEngine& engine, const FilterRecord& record) {
  ExportColumns<uint16_t>(engine, record, 0, OutWidth(record));
}

void ImportStripColumns(FilterEngine& engine, const FilterRecord& record, bool deep, int32_t first,
                        int32_t last) {
  if (deep) {
    ImportColumns<uint16_t>(engine, record, first, last);
  } else {
    ImportColumns<uint8_t>(engine, record, first, last);
  }
}

void ExportStripColumns(const FilterEngine& engine, const FilterRecord& record, bool deep,
                        int32_t first, int32_t last) {
  if (deep) {
    ExportColumns<uint16_t>(engine, record, first, last);
  } else {
    ExportColumns<uint8_t>(engine, record, first, last);
  }
}
