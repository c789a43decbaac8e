// Strip processing: the input rectangle of a strip, a strip delivered by the host, and a whole
// in-memory preview filtered strip by strip.
//
// Each input row is converted once into the ring of planes. A strip's first 21 input rows are
// the previous strip's last 21, which are still in the ring; before each output row the one new
// input row it needs (11 below it) is converted. Then the row is filtered in one pass of each
// loop: box windows and column-sum advance, vertical luma means, filtered pixels, export.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

bool IsEmpty(const StripRect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

// Where a strip's input rows come from. The strip needs outRect grown by the margins
// (GrowInputRect); the host delivered inData for inRect, that whole rectangle or, from a host that
// does not pad, its part inside the image. Cells outside the delivered pixels take the nearest
// delivered one, which is what a padding host delivers there: the engine alone handles the
// image's borders, whatever the host does. The delivered rectangle lies within the grown one and
// is not empty (the render driver refuses any other delivery).
struct StripInput {
  int32_t width;                          // cells per row: the grown rectangle's width
  int32_t top, left;                      // the delivered pixels' place in it
  int32_t deliveredRows, deliveredWidth;  // and their extent
};

StripInput StripInputOf(const StripView& strip) {
  const StripRect& out = strip.outRect;
  const StripRect& delivered = strip.inRect;
  return StripInput{out.right - out.left + kInputMargin, delivered.top - (out.top - kMarginBefore),
                    delivered.left - (out.left - kMarginBefore), delivered.bottom - delivered.top,
                    delivered.right - delivered.left};
}

// The cells left and right of the delivered columns take the value of the nearest delivered one.
void ReplicateEdges(const StripInput& in, int16_t* line) {
  const int16_t first = line[in.left];
  const int16_t last = line[in.left + in.deliveredWidth - 1];
  for (int32_t c = 0; c < in.left; ++c) line[c] = first;
  for (int32_t c = in.left + in.deliveredWidth; c < in.width; ++c) line[c] = last;
}

// The first strip after preparation: its first 21 rows, and the column sums of its first output
// row. Only this and ResetRowState set the row state.
template <typename Line, typename Import>
void StartRowState(FilterEngine& engine, int32_t inWidth, const Line& line, const Import& import) {
  engine.stripBase = 0;
  for (int32_t i = 0; i < 21; ++i) import(i);
  // Row by row, so that the sums run along the lines (and vectorise); a sum kept to 16 bits at
  // each step is the same as the whole sum kept to 16 bits once.
  int16_t* const sumsDr = engine.columnSumsDr;
  int16_t* const sumsDb = engine.columnSumsDb;
  for (int32_t c = 0; c < inWidth; ++c) sumsDr[c] = sumsDb[c] = 0;
  for (int32_t i = 0; i < 21; ++i) {
    const int16_t* dr = line(engine.ringDr, i);
    const int16_t* db = line(engine.ringDb, i);
    for (int32_t c = 0; c < inWidth; ++c) {
      sumsDr[c] = int16_t(sumsDr[c] + dr[c]);
      sumsDb[c] = int16_t(sumsDb[c] + db[c]);
    }
  }
  engine.rowStateReady = true;
}

void FilterRows(FilterEngine& engine, const StripView& strip, bool deep) {
  const EngineKernels& loops = *engine.kernels;
  const StripInput in = StripInputOf(strip);
  const int32_t inWidth = in.width;
  const int32_t outWidth = strip.outRect.right - strip.outRect.left;
  const int32_t rows = strip.outRect.bottom - strip.outRect.top;
  const int32_t planes = strip.planes;
  const ptrdiff_t pitch = engine.linePitch;
  const uint8_t* const inData = static_cast<const uint8_t*>(strip.inData);
  uint8_t* const outData = static_cast<uint8_t*>(strip.outData);
  const ptrdiff_t inRowBytes = strip.inRowBytes;
  const ptrdiff_t outRowBytes = strip.outRowBytes;

  // Input row k, counted from the first strip's first input row, lives in ring line k % 22.
  auto line = [&](int16_t* ring, int32_t row) { return ring + (row % kRingRows) * pitch; };
  // Rows above and below the delivered ones repeat the nearest delivered row.
  auto sourceRow = [&](int32_t stripRow) {
    const int32_t row = stripRow - in.top;
    return ptrdiff_t(row < 0 ? 0 : (row >= in.deliveredRows ? in.deliveredRows - 1 : row));
  };
  auto import = [&](int32_t stripRow) {
    const int32_t row = engine.stripBase + stripRow;
    const uint8_t* src = inData + sourceRow(stripRow) * inRowBytes;
    int16_t* y = line(engine.ringY, row);
    int16_t* dr = line(engine.ringDr, row);
    int16_t* db = line(engine.ringDb, row);
    if (deep) {
      loops.importRow16(reinterpret_cast<const uint16_t*>(src), planes, in.deliveredWidth,
                        y + in.left, dr + in.left, db + in.left);
    } else {
      loops.importRow8(src, planes, in.deliveredWidth, y + in.left, dr + in.left, db + in.left);
    }
    if (in.deliveredWidth < inWidth) {
      ReplicateEdges(in, y);
      ReplicateEdges(in, dr);
      ReplicateEdges(in, db);
    }
  };

  if (!engine.rowStateReady) StartRowState(engine, inWidth, line, import);

  const int32_t radius = int32_t(engine.kernel.radius);
  const int16_t* lumaRows[21];
  for (int32_t y = 0; y < rows; ++y) {
    import(y + 21);
    const int32_t r = engine.stripBase + y + 10;  // the input row under output row y
    // The box windows' partial sums take the scratch line and the output luma line after it,
    // which the filtered row fills only afterwards.
    loops.boxWindows(engine.columnSumsDr, line(engine.ringDr, r + 11), line(engine.ringDr, r - 10),
                     outWidth, engine.scratch, engine.windowsDr);
    loops.boxWindows(engine.columnSumsDb, line(engine.ringDb, r + 11), line(engine.ringDb, r - 10),
                     outWidth, engine.scratch, engine.windowsDb);
    for (int32_t i = 0; i <= 2 * radius; ++i) lumaRows[i] = line(engine.ringY, r - radius + i);
    loops.verticalMeans(engine.kernel, lumaRows, 10 - radius, outWidth + 10 + radius,
                        engine.lumaLine);
    FilterRowInput in = {engine.lumaLine,        line(engine.ringY, r), line(engine.ringDr, r),
                         line(engine.ringDb, r), engine.windowsDr,      engine.windowsDb};
    if (y + 1 < rows) {
      in.nextInput = inData + sourceRow(y + 22) * inRowBytes;
      in.nextOutput = outData + (y + 1) * outRowBytes;
      in.pixelBytes = planes * (deep ? 2 : 1);
    }
    loops.filterPixels(engine, in, outWidth, engine.outY, engine.outDr, engine.outDb);
    uint8_t* dst = outData + y * outRowBytes;
    if (deep) {
      loops.exportRow16(engine.outY, engine.outDr, engine.outDb, outWidth, planes,
                        reinterpret_cast<uint16_t*>(dst));
    } else {
      loops.exportRow8(engine.outY, engine.outDr, engine.outDb, outWidth, planes, dst);
    }
  }
  engine.stripBase += rows;
}

}  // namespace

void ResetRowState(FilterEngine& engine) { engine.rowStateReady = false; }

StripRect GrowInputRect(const StripRect& outRect) {
  return StripRect{outRect.top - kMarginBefore, outRect.left - kMarginBefore,
                   outRect.bottom + kMarginAfter, outRect.right + kMarginAfter};
}

void FilterStrip(FilterEngine& engine, const StripView& strip) {
  // An empty strip has nothing to filter, and its input is not read; nor is an empty delivery.
  if (IsEmpty(strip.outRect) || IsEmpty(strip.inRect)) return;
  FilterRows(engine, strip, strip.depth == 16);
}

void FilterPreviewRect(FilterEngine& engine, const StripView& area) {
  if (IsEmpty(area.outRect)) return;
  // Each strip as a host would deliver it.
  StripView strip = area;
  const int32_t bottom = area.outRect.bottom;
  for (int32_t top = area.outRect.top; top < bottom; top = StripBottom(top, bottom)) {
    strip.outRect.top = top;
    strip.outRect.bottom = StripBottom(top, bottom);
    strip.inRect = GrowInputRect(strip.outRect);
    FilterRows(engine, strip, false);
    strip.inData =
        static_cast<const uint8_t*>(strip.inData) + ptrdiff_t(kStripRows) * strip.inRowBytes;
    strip.outData =
        static_cast<uint8_t*>(strip.outData) + ptrdiff_t(kStripRows) * strip.outRowBytes;
  }
}
