/*
 * Sets up the record that a plug-in reads and changes during a run. Sizes, planes and byte steps
 * follow from the input image, the run's options decide which callbacks are offered or left null,
 * and the rest comes from the setup. Fields not assigned here keep the zeros the caller put there,
 * so the storage has to be cleared before each call, as RunSelectorSequence does between runs.
 */
#include "RecordFill.h"

#include <cstring>

void FillRecord(HostRun& run, const RecordSetup& setup) {
  const HostOptions& o = *run.options;
  const ImageFile& input = *setup.input;
  FilterRecord& r = run.storage.record;
  const int16_t planes = int16_t(input.channels);
  r.serialNumber = 1;
  r.abortProc = o.noAbortProc ? nullptr : HostAbort;
  r.progressProc = o.noProgressProc ? nullptr : HostProgress;
  r.imageSize = {int16_t(input.height), int16_t(input.width)};
  r.planes = planes;
  r.filterRect = setup.filterRect;
  r.background = {0xFFFF, 0xFFFF, 0xFFFF};
  r.foreground = {0, 0, 0};
  r.maxSpace = o.maxSpace;
  r.bufferSpace = o.maxSpace;
  std::memset(r.backColor, 0xFF, 3);
  r.hostSig = o.hostSig;
  r.imageMode = input.depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  r.imageHRes = r.imageVRes = 72 * kFixedOne;
  r.wholeSize = r.imageSize;
  // sRGB: gamma 2.2, its primaries and a D65 white point.
  auto fixed = [](double value) { return Fixed(value * kFixedOne + 0.5); };
  // Adding 0.5 before the cast rounds to the nearest value: in 16.16 fixed point 0.30 is 19660.8
  // and becomes 19661, not 19660.
  r.monitor = {fixed(2.2),  fixed(0.64), fixed(0.33),   fixed(0.30),   fixed(0.60),
               fixed(0.15), fixed(0.06), fixed(0.3127), fixed(0.3290), fixed(1.0)};
  r.platformData = setup.platform;
  r.displayPixels = o.noDisplayPixels ? nullptr : HostDisplayPixels;
  r.handleProcs = o.noHandleProcs ? nullptr : setup.handleProcs;
  r.filterCase = setup.filterCase;
  r.dummyPlaneValue = -1;
  r.advanceState = o.noAdvanceState ? nullptr : HostAdvanceState;
  r.supportsPadding = o.noPadding ? 0 : 1;
  r.inputPadding = r.outputPadding = r.maskPadding = plugInDoesNotWantPadding;
  r.samplingSupport = o.noSampling ? 0 : 1;  // none, or integral
  r.inputRate = r.maskRate = kFixedOne;
  // A layer with transparency for RGBA, a flat image for RGB.
  const bool layer = planes == 4;
  // The three groups of counts split the planes: RGBA has 3 layer planes and 1 transparency plane,
  // RGB has 3 non-layer planes.
  r.inLayerPlanes = r.outLayerPlanes = r.absLayerPlanes = layer ? 3 : 0;
  r.inTransparencyMask = r.outTransparencyMask = r.absTransparencyMask = layer ? 1 : 0;
  r.inNonLayerPlanes = r.outNonLayerPlanes = r.absNonLayerPlanes = layer ? 0 : 3;
  const int32_t bps = input.depth / 8;
  // Pixels are interleaved: 16-bit RGBA steps 8 bytes to the next column and 2 to the next plane.
  r.inColumnBytes = r.outColumnBytes = planes * bps;
  r.inPlaneBytes = r.outPlaneBytes = bps;
  r.inTileHeight = r.outTileHeight = r.absTileHeight = r.maskTileHeight = int16_t(input.height);
  r.inTileWidth = r.outTileWidth = r.absTileWidth = r.maskTileWidth = int16_t(input.width);
  r.errorString = setup.errorString;
  // An overriding depth changes this field alone; the mode and byte steps above still follow the
  // image.
  r.depth = o.hasDepth ? o.depth : input.depth;
}
