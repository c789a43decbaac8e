/*
 * Plays the host side of a filter plug-in for tests. SetUpFakeHost fills the filter record and
 * makes one host active; the callbacks find their state through that pointer. Each
 * FakeAdvanceState call first stores the output of the previous request, then serves new input and
 * output buffers, optionally distorted or failing as the test has set. Since output is stored one
 * call late, FinishWriteBack has to collect the last piece. Calls, drawings, progress and handles
 * are recorded in the host for the test to inspect, and TearDownFakeHost ends the session.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>

#include "host/HostHandles.h"
#include "params/ParameterRecord.h"

namespace {

// The callback signatures have no room for a host, so only one can be served at a time. It must be
// set before any callback runs.
FakeHost* active = nullptr;

int32_t BytesPerSample(const FakeImage& image) { return image.depth == 16 ? 2 : 1; }

void WriteBack(FakeHost& host) {
  // Clearing the flag makes a second call harmless: each delivered buffer is stored at most once.
  if (!host.outPending) return;
  host.outPending = false;
  const Rect& r = host.pendingOut;
  const int32_t bytes = BytesPerSample(host.output);
  const int32_t lo = host.record.outLoPlane, hi = host.record.outHiPlane;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      for (int32_t p = lo; p <= hi; ++p) {
        // Samples are interleaved by plane. With planes 0 to 2 at 8 bits, the third pixel of a row
        // (x - left = 2) has its plane 1 at byte 2 * 3 + 1 = 7; at 16 bits that becomes byte 14.
        const size_t at = size_t(y - r.top) * host.record.outRowBytes +
                          (size_t(x - r.left) * (hi - lo + 1) + (p - lo)) * bytes;
        uint16_t value = host.outBuffer[at];
        if (bytes == 2) std::memcpy(&value, &host.outBuffer[at], 2);
        host.output.At(x, y, p) = value;
      }
    }
  }
}

OSErr HOST_CALLBACK FakeAdvanceState() {
  FakeHost& host = *active;
  ++host.advanceCalls;
  WriteBack(host);
  FilterRecord& record = host.record;
  // Noted before any distortion below, so the lists hold what the filter asked for, failed
  // requests included.
  host.inRects.push_back(record.inRect);
  host.outRects.push_back(record.outRect);
  // The counter is already 1 on the first call, so a failOnCall of 0 never fails. This path leaves
  // outPending false, so nothing from the failed request reaches the output image.
  if (host.advanceCalls == host.failOnCall) {
    // A buffer the filter must not touch after a failed request.
    host.outBuffer.assign(64, 0xA5);
    record.inData = nullptr;
    record.outData = host.outBuffer.data();
    std::memcpy(&host.delivered, &record, sizeof record);
    return host.failCode;
  }
  const Delivery delivery =
      host.advanceCalls >= host.deliveryFrom ? host.delivery : Delivery::kAsAsked;
  Rect& in = record.inRect;
  // Clips the request to the image. In the other modes ServeRect fills the parts outside by
  // repeating edge pixels.
  if (delivery == Delivery::kInImagePart) {
    in.top = std::max<int16_t>(in.top, 0);
    in.left = std::max<int16_t>(in.left, 0);
    in.bottom = std::min<int16_t>(in.bottom, int16_t(host.image.height));
    in.right = std::min<int16_t>(in.right, int16_t(host.image.width));
  }
  // These changes come before ServeRect, so the buffers match the altered record and not the
  // request.
  if (delivery == Delivery::kSmallerRect) in.right = int16_t(in.right - 1);
  if (delivery == Delivery::kOtherPlanes) record.inHiPlane = int16_t(record.inHiPlane - 1);
  if (delivery == Delivery::kOtherOutRect) record.outRect.bottom = int16_t(record.outRect.bottom - 1);
  // inputRate is 16.16 fixed point: 0x00020000 gives 2, a fraction is dropped, and anything below
  // 1 counts as 1.
  ServeRect(host.image, record.inRect, record.inLoPlane, record.inHiPlane, host.inBuffer,
            &record.inRowBytes, host.ignoresRate ? 1 : std::max(1, record.inputRate >> 16));
  // Hosts start the output from the source pixels.
  ServeRect(host.image, record.outRect, record.outLoPlane, record.outHiPlane, host.outBuffer,
            &record.outRowBytes);
  record.inData = host.inBuffer.empty() || delivery == Delivery::kNullIn ? nullptr
                                                                          : host.inBuffer.data();
  record.outData = host.outBuffer.empty() || delivery == Delivery::kNullOut
                       ? nullptr
                       : host.outBuffer.data();
  // Changed after the buffer was laid out, so the reported row length is one byte less than the
  // real one.
  if (delivery == Delivery::kShortRows) record.inRowBytes -= 1;
  if (delivery == Delivery::kShortOutRows) record.outRowBytes -= 1;
  // Saved before tamper runs, so a rectangle altered there, or later by the filter, does not move
  // where the output is stored.
  host.pendingOut = record.outRect;
  host.outPending = true;
  if (host.tamper) host.tamper(record);
  // Keeps the record exactly as the filter receives it, after every distortion.
  std::memcpy(&host.delivered, &record, sizeof record);
  return 0;
}

Boolean HOST_CALLBACK FakeAbort() {
  FakeHost& host = *active;
  ++host.abortCalls;
  // Once the chosen call is reached, every later call reports the abort as well; an abortOnCall of
  // 0 never aborts.
  return host.abortOnCall != 0 && host.abortCalls >= host.abortOnCall ? host.abortValue : 0;
}

OSErr HOST_CALLBACK FakeDisplayPixels(const PSPixelMap* map, const VRect* source, int32_t row,
                                      int32_t column, void* context) {
  const FilterRecord& record = active->record;
  FakeHost::Drawing drawing{*map,      *source,          row, column, context != nullptr,
                            record.platformData, {},     record.inRect, record.inRowBytes,
                            record.inputRate,    {}};
  // Copies the input as it is at this moment, because the next advance refills the same buffer.
  if (record.inData != nullptr) {
    const auto* input = static_cast<const uint8_t*>(record.inData);
    drawing.input.assign(input, input + size_t(record.inRect.bottom - record.inRect.top) *
                                            size_t(record.inRowBytes));
  }
  for (int32_t y = source->top; y < source->bottom; ++y) {
    // The source rectangle is in the coordinates of the map's bounds. With bounds.top 10 and
    // rowBytes 100, row 12 starts 200 bytes after baseAddr. Only source pixels are kept, without
    // the padding between rows.
    const uint8_t* line = static_cast<const uint8_t*>(map->baseAddr) +
                          ptrdiff_t(y - map->bounds.top) * map->rowBytes +
                          ptrdiff_t(source->left - map->bounds.left) * map->colBytes;
    drawing.pixels.insert(drawing.pixels.end(), line,
                          line + ptrdiff_t(source->right - source->left) * map->colBytes);
  }
  active->drawings.push_back(std::move(drawing));
  return 0;
}

void HOST_CALLBACK FakeProgress(int32_t done, int32_t total) {
  active->progress.emplace_back(done, total);
}

Handle HOST_CALLBACK FakeNew(int32_t size) {
  if (active->failNew || size < 0) return nullptr;
  auto* handle = new FakeHandle;
  handle->data.assign(size_t(size), 0xCD);  // hosts hand out memory that is not cleared
  ++active->handlesCreated;
  active->live.push_back(handle);
  // The Handle is a FakeHandle pointer in disguise, which the other callbacks cast back. The live
  // list owns it until it is disposed of or the host is torn down.
  return reinterpret_cast<Handle>(handle);
}

void HOST_CALLBACK FakeDispose(Handle h) {
  auto* handle = reinterpret_cast<FakeHandle*>(h);
  auto& live = active->live;
  auto it = std::find(live.begin(), live.end(), handle);
  // Looked up by address before it is touched, so a null, foreign or already disposed handle is
  // ignored and not counted.
  if (it == live.end()) return;
  live.erase(it);
  ++active->handlesDisposed;
  delete handle;
}

int32_t HOST_CALLBACK FakeGetSize(Handle h) {
  if (active->sizesUnknown) return 0;
  return int32_t(reinterpret_cast<FakeHandle*>(h)->data.size());
}

// Every resize is refused, so a filter that needs another size must allocate a new handle.
OSErr HOST_CALLBACK FakeSetSize(Handle, int32_t) { return memFullErr; }

char* HOST_CALLBACK FakeLock(Handle h, Boolean moveHigh) {
  // failLockMoveHigh fails only requests that ask for moveHigh, so a retry without it can succeed.
  // A failed lock leaves the count alone.
  if (active->failLock || (moveHigh && active->failLockMoveHigh)) return nullptr;
  auto* handle = reinterpret_cast<FakeHandle*>(h);
  ++handle->locks;
  return reinterpret_cast<char*>(handle->data.data());
}

void HOST_CALLBACK FakeUnlock(Handle h) { --reinterpret_cast<FakeHandle*>(h)->locks; }

}  // namespace

FakeImage NoisyImage(int32_t width, int32_t height, int32_t planes, int32_t depth) {
  FakeImage image;
  image.width = width;
  image.height = height;
  image.planes = planes;
  image.depth = depth;
  image.samples.resize(size_t(width) * height * planes);
  // The fixed seed gives the same image on every run for the same dimensions.
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < planes; ++p) {
        noise = noise * 1103515245u + 12345u;
        // The base runs from 20 to 219 and the noise adds -20 to 20, so colour samples fall
        // between 0 and 239.
        const int32_t base = (x * 7 + y * 3 + p * 40) % 200 + 20;
        int32_t value = base + int32_t((noise >> 16) % 41) - 20;
        if (p == 3) value = 255 - (x + y) % 64;  // transparency
        value = std::clamp(value, 0, 255);
        // Sixteen-bit samples run from 0 to 32768, not 65535: 255 maps to 32768 and 128 to 16448.
        image.At(x, y, p) = uint16_t(depth == 16 ? (value * 32768 + 127) / 255 : value);
      }
    }
  }
  return image;
}

void ServeRect(const FakeImage& image, const Rect& rect, int32_t lo, int32_t hi,
               std::vector<uint8_t>& buffer, int32_t* rowBytes, int32_t rate) {
  const int32_t bytes = BytesPerSample(image);
  // An empty or inverted rectangle counts as zero size and leaves the buffer empty, which
  // FakeAdvanceState then delivers as a null pointer.
  const int32_t width = std::max(0, rect.right - rect.left);
  const int32_t height = std::max(0, rect.bottom - rect.top);
  const int32_t planes = hi - lo + 1;
  *rowBytes = width * planes * bytes;
  buffer.assign(size_t(*rowBytes) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Rectangle coordinates are in reduced pixels: at rate 2, row 4 reads image row 8. Clamping
    // repeats the border row for positions outside the image.
    const int32_t sy = std::clamp((rect.top + y) * rate, 0, image.height - 1);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = std::clamp((rect.left + x) * rate, 0, image.width - 1);
      for (int32_t p = 0; p < planes; ++p) {
        const uint16_t value = image.At(sx, sy, lo + p);
        const size_t at = size_t(y) * *rowBytes + (size_t(x) * planes + p) * bytes;
        if (bytes == 2) {
          std::memcpy(&buffer[at], &value, 2);
        } else {
          buffer[at] = uint8_t(value);
        }
      }
    }
  }
}

void SetUpFakeHost(FakeHost& host, const FakeImage& image, Rect filterRect, bool hostHandles) {
  // The record will point into this host, so the host must stay in place until teardown. Its
  // counters and failure settings are not reset here.
  active = &host;
  host.image = image;
  // Starts as a copy, so pixels that the filter never writes keep their source values.
  host.output = image;
  FilterRecord& r = host.record;
  std::memset(&r, 0, sizeof r);
  r.serialNumber = 0;
  r.abortProc = FakeAbort;
  r.progressProc = FakeProgress;
  r.parameters = nullptr;
  // Point holds the vertical value first, hence height before width.
  r.imageSize = Point{int16_t(image.height), int16_t(image.width)};
  r.planes = int16_t(image.planes);
  r.filterRect = filterRect;
  r.maxSpace = 64 << 20;
  r.hostSig = FourCC("8BIM");
  r.imageMode = image.depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  r.platformData = &host.platform;
  r.displayPixels = nullptr;
  r.advanceState = FakeAdvanceState;
  r.supportsPadding = 1;
  r.samplingSupport = 1;  // integral
  r.inputRate = r.maskRate = kFixedOne;
  r.filterCase = image.planes == 4 ? filterCaseEditableTransparencyNoSelection
                                   : filterCaseFlatImageNoSelection;
  r.depth = image.depth;
  r.wholeSize = r.imageSize;
  r.maskRect = Rect{1, 2, 3, 4};
  r.maskPadding = plugInDoesNotWantPadding;
  // Without this, handleProcs stays null from the memset, which is how a host without handle
  // callbacks appears.
  if (hostHandles) {
    host.procs.handleProcsVersion = 1;
    host.procs.numHandleProcs = 8;
    host.procs.newProc = FakeNew;
    host.procs.disposeProc = FakeDispose;
    host.procs.getSizeProc = FakeGetSize;
    host.procs.setSizeProc = FakeSetSize;
    host.procs.lockProc = FakeLock;
    host.procs.unlockProc = FakeUnlock;
    r.handleProcs = &host.procs;
  }
}

void OfferDisplayPixels(FakeHost& host) { host.record.displayPixels = FakeDisplayPixels; }

void FinishWriteBack(FakeHost& host) { WriteBack(host); }

void TearDownFakeHost(FakeHost& host) {
  // Frees what the filter left behind without raising handlesDisposed, so a leak still shows as a
  // difference between the two counters.
  for (FakeHandle* handle : host.live) delete handle;
  host.live.clear();
  if (active == &host) active = nullptr;
}

ParameterBlock* BlockOf(FakeHost& host) {
  if (host.record.parameters == nullptr) return nullptr;
  void* data = LockHostHandle(&host.record, host.record.parameters, false);
  // Unlocking in the fake only lowers a count and moves no memory, so a block from FakeNew stays
  // readable after this until its handle is disposed of.
  UnlockHostHandle(&host.record, host.record.parameters);
  return static_cast<ParameterBlock*>(data);
}
