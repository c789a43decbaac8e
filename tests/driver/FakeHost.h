// A host written for the tests: a FilterRecord filled as a host fills it, an in-memory image
// served through advanceState with edge replication, recorded progress and abort calls, and a
// handle suite that counts what the plug-in does with its handles.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hostapi/HostInterface.h"

// Interleaved samples, one plane after the other per pixel; 8-bit values or 16-bit 0..32768.
struct FakeImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 3;
  int32_t depth = 8;
  std::vector<uint16_t> samples;

  uint16_t& At(int32_t x, int32_t y, int32_t plane) {
    return samples[(size_t(y) * width + x) * planes + plane];
  }
  uint16_t At(int32_t x, int32_t y, int32_t plane) const {
    return samples[(size_t(y) * width + x) * planes + plane];
  }
};

// A deterministic noisy test picture.
FakeImage NoisyImage(int32_t width, int32_t height, int32_t planes, int32_t depth);

struct FakeHandle {
  std::vector<uint8_t> data;
  int32_t locks = 0;
};

// What advanceState hands back. Besides the request as asked: the part of inRect inside the
// image alone, as hosts that do not pad deliver it (inRect changed in place), and deliveries
// that shortchange the request.
enum class Delivery {
  kAsAsked,
  kInImagePart,
  kSmallerRect,   // inRect one column short of what was asked, inside the image
  kShortRows,     // inRowBytes one byte short of a row
  kShortOutRows,  // outRowBytes one byte short of a row
  kNullIn,
  kNullOut,
  kOtherPlanes,   // inHiPlane one lower
  kOtherOutRect,  // outRect one row shorter
};

struct FakeHost {
  FilterRecord record{};
  PlatformData platform{};
  HandleProcs procs{};
  FakeImage image;   // what the filter reads
  FakeImage output;  // where the filtered strips are written back

  // advanceState: call number (from 1) that fails, and with which code; 0 never fails.
  int32_t failOnCall = 0;
  int16_t failCode = 0;
  int32_t advanceCalls = 0;
  // A host without sampling: samplingSupport 0 (set by the test) and every request served at
  // full resolution, whatever inputRate says.
  bool ignoresRate = false;
  // How calls from number `deliveryFrom` (from 1) on are served.
  Delivery delivery = Delivery::kAsAsked;
  int32_t deliveryFrom = 1;
  std::vector<Rect> inRects, outRects;
  std::vector<uint8_t> inBuffer, outBuffer;
  Rect pendingOut{};  // outRect of the strip served last, written back at the next call
  bool outPending = false;
  FilterRecord delivered{};                   // the record as advanceState left it, last call
  std::function<void(FilterRecord&)> tamper;  // changes a delivery before it is returned

  // abortProc answers `abortValue` from call number `abortOnCall` (from 1); 0 never.
  int32_t abortOnCall = 0;
  Boolean abortValue = 1;
  int32_t abortCalls = 0;
  std::vector<std::pair<int32_t, int32_t>> progress;

  // displayPixels, when offered (`OfferDisplayPixels`): every call with the pixels it drew.
  struct Drawing {
    PSPixelMap map;
    VRect source;
    int32_t row, column;
    bool hadContext;
    void* platformDataDuringCall;
    std::vector<uint8_t> pixels;  // the source rectangle, colBytes per pixel, packed rows
    // The record's input while the plug-in drew: for the preview, the proxy with its margins.
    Rect inRect;
    int32_t inRowBytes;
    Fixed inputRate;
    std::vector<uint8_t> input;
  };
  std::vector<Drawing> drawings;

  // Handle suite accounting; `failLock` makes every lock fail, `failLockMoveHigh` those that ask
  // to move the block high (the working buffer's), `failNew` every allocation; `sizesUnknown`
  // keeps every handle's size from the plug-in.
  bool failLock = false;
  bool failLockMoveHigh = false;
  bool failNew = false;
  bool sizesUnknown = false;  // getSizeProc answers 0 for every handle, as some hosts do
  int32_t handlesCreated = 0;
  int32_t handlesDisposed = 0;
  std::vector<FakeHandle*> live;
};

// Makes `host` the one the callbacks serve, filled for an image and a filter rectangle. With
// `hostHandles` false the record offers no handle suite (the plug-in falls back to its own).
void SetUpFakeHost(FakeHost& host, const FakeImage& image, Rect filterRect, bool hostHandles);
// Offers displayPixels, which records each call in `drawings` and answers 0.
void OfferDisplayPixels(FakeHost& host);
// Writes the strip served last back into the output image, as a host does when Start returns.
void FinishWriteBack(FakeHost& host);
// Frees what the fake suite still holds; call before the host goes away.
void TearDownFakeHost(FakeHost& host);

// Fills `buffer` with the planes lo..hi of `rect` from `image`, edges repeated, rows `rowBytes`
// apart. At an integral rate n, `rect` is in the coordinates of the reduced image: its pixel
// (r, c) is image pixel (r x n, c x n).
void ServeRect(const FakeImage& image, const Rect& rect, int32_t lo, int32_t hi,
               std::vector<uint8_t>& buffer, int32_t* rowBytes, int32_t rate = 1);

// The parameters block behind a handle of the fake suite (or of the fallback, through the
// plug-in's own handle services).
struct ParameterBlock;
ParameterBlock* BlockOf(FakeHost& host);
