// Declarations of the host's filter plug-in interface: the records, callbacks, selectors and codes
// that the plug-in and filterhost use. Plain C++ with fixed-width types, no platform headers, so
// that portable code (the engine, the parameter record) can read the record's plain fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ResultCodes.h"

// Spelled with underscores: <windows.h> defines a macro `cdecl`, which would change the type.
#if defined(__i386__)
#define HOST_CALLBACK __attribute__((__cdecl__))
#else
#define HOST_CALLBACK
#endif

using Boolean = uint8_t;
using OSErr = int16_t;
using Fixed = int32_t;  // 16.16 fixed point; 1.0 is 0x10000
using OSType = uint32_t;
// Never defined here, so a Handle can be passed on but not dereferenced; its bytes are reached
// through the char pointer that lockProc returns.
struct OpaqueHandle;
using Handle = OpaqueHandle*;

// A four-character code: the first character in the most significant byte.
constexpr OSType FourCC(const char (&code)[5]) {
  // Each character passes through uint8_t first, because a plain char above 0x7F may be negative
  // and would spread its sign over the higher bytes. The parameter type char[5] admits exactly
  // four characters and the terminator.
  return (OSType(uint8_t(code[0])) << 24) | (OSType(uint8_t(code[1])) << 16) |
         (OSType(uint8_t(code[2])) << 8) | OSType(uint8_t(code[3]));
}

// Vertical comes first: in imageSize, v bounds the rows and h the columns, as InImagePart uses
// them. Swapping the two would keep the size, so no assertion below would notice.
struct Point {
  int16_t v, h;
};

// Host rectangle: bottom and right are exclusive.
struct Rect {
  // Signed, so a request may start above or left of the image, for example at top -8. A width can
  // exceed int16_t (from -20000 to 20000 is 40000), so widen the edges before subtracting.
  int16_t top, left, bottom, right;
};

// Same order of edges as Rect but 32 bits each, 16 bytes against 8. Convert field by field; a cast
// from Rect would read past its end.
struct VRect {
  int32_t top, left, bottom, right;
};

// Three 16-bit channels make 6 bytes with 2-byte alignment, which is why foreground follows
// background without a gap, at 36 after 30 in the 32-bit record.
struct RGBColor {
  uint16_t red, green, blue;
};

// Stored by value inside FilterRecord: ten Fixed numbers, 40 bytes, so any change of size here
// moves platformData and all that follows it.
struct PlugInMonitor {
  // As a Fixed, a gamma of 1.5 is stored as 0x18000.
  Fixed gamma;
  Fixed redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
  Fixed ambient;
};

// Declared ahead because PSPixelMap holds a pointer to it before its definition.
struct PSPixelMask;

// Describes pixels in memory for displayPixels, which takes it through a const pointer. Set every
// field that the host may read, the unused pointers to null.
struct PSPixelMap {
  int32_t version;
  VRect bounds;
  // 32 bits wide here, while FilterRecord::imageMode has 16; the mode values are the same.
  int32_t imageMode;
  // The three strides locate a sample: rowBytes to the next row, colBytes to the next pixel,
  // planeBytes to the next plane. Interleaved 8-bit RGB, 100 pixels wide with no row padding, has
  // 300, 3 and 1.
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  // On 64-bit, 4 bytes of padding precede this pointer: planeBytes ends at 36 and baseAddr starts
  // at 40.
  void* baseAddr;
  void* mat;
  // Head of a chain of masks linked through PSPixelMask::next; null when there is none.
  PSPixelMask* masks;
  int32_t maskPhaseRow;
  int32_t maskPhaseCol;
};

// One link of that chain. Its strides describe maskData and are independent of those in the pixel
// map.
struct PSPixelMask {
  PSPixelMask* next;
  void* maskData;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t maskDescription;
};

using TestAbortProc = Boolean(HOST_CALLBACK*)();
using ProgressProc = void(HOST_CALLBACK*)(int32_t done, int32_t total);
using AdvanceStateProc = OSErr(HOST_CALLBACK*)();
using DisplayPixelsProc = OSErr(HOST_CALLBACK*)(const PSPixelMap* source, const VRect* srcRect,
                                                int32_t dstRow, int32_t dstCol,
                                                void* platformContext);
using HostProc = void(HOST_CALLBACK*)(int16_t selector, intptr_t* data);
using ProcessEventProc = void(HOST_CALLBACK*)(void* event);

using NewPIHandleProc = Handle(HOST_CALLBACK*)(int32_t size);
using DisposePIHandleProc = void(HOST_CALLBACK*)(Handle handle);
using GetPIHandleSizeProc = int32_t(HOST_CALLBACK*)(Handle handle);
using SetPIHandleSizeProc = OSErr(HOST_CALLBACK*)(Handle handle, int32_t newSize);
using LockPIHandleProc = char*(HOST_CALLBACK*)(Handle handle, Boolean moveHigh);
using UnlockPIHandleProc = void(HOST_CALLBACK*)(Handle handle);
using RecoverSpaceProc = void(HOST_CALLBACK*)(int32_t size);
using DisposeRegularHandleProc = void(HOST_CALLBACK*)(Handle handle);

// A table of callbacks that FilterRecord::handleProcs points to. The entries are called by
// position, so their order is as binding as their types; the assertions below pin each one.
struct HandleProcs {
  int16_t handleProcsVersion;
  // The number of callbacks the host provides; the struct declares eight. Check the count and the
  // pointer before calling an entry near the end.
  int16_t numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  // Resizing may move the block, so an address from an earlier lockProc must not be used
  // afterwards; lock again to get the current one.
  SetPIHandleSizeProc setSizeProc;
  // Each lock is to be paired with unlockProc, and the returned address is good only between the
  // two.
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
  RecoverSpaceProc recoverSpaceProc;
  DisposeRegularHandleProc disposeRegularHandleProc;
};

// Both AboutRecord and FilterRecord hold a pointer to this struct, not the window itself, so
// reaching hwnd takes one more dereference.
struct PlatformData {
  void* hwnd;  // the host's main window
};

// The record of the About selector, much smaller than FilterRecord. Code that handles About must
// not read FilterRecord fields through the same pointer.
struct AboutRecord {
  PlatformData* platformData;
  void* sSPBasic;
  void* plugInRef;
  // Fills the 32-bit record to 256 bytes: three 4-byte pointers and 244. With 8-byte pointers the
  // sum is 268, which alignment rounds up to 272.
  char reserved[244];
};

#pragma pack(push, 4)
// The block shared with the host, so order, types and packing are a binary contract. Packing of 4
// caps the alignment of pointers at 4 and leaves 16-bit fields at 2. Inserting, removing or
// widening a field shifts everything after it, and the host would then read and write the wrong
// places.
struct FilterRecord {
  int32_t serialNumber;
  // The first pointer of the record. Up to here both layouts agree at offset 4; from the next
  // field on the 64-bit offsets run ahead, with progressProc at 12 instead of 8.
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;
  Point imageSize;
  // Sizes both the plane range 0..planes - 1 and, through PixelBytes, the bytes of a pixel. A
  // 16-bit field followed by a Rect of 16-bit fields leaves no gap.
  int16_t planes;
  Rect filterRect;
  RGBColor background;
  // Ends at 42 in the 32-bit record; two bytes of padding then bring maxSpace to 44.
  RGBColor foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  // The input request, and after advanceState the record of what came. A host that does not pad
  // may leave it clipped to the image, so keep a copy of the rectangle that was asked for to
  // compare with.
  Rect inRect;
  // Both ends are included: three planes are 0 and 2, not 0 and 3.
  int16_t inLoPlane, inHiPlane;
  // The output request. CheckStripDelivery expects it back exactly as asked, with no allowance for
  // clipping as on the input side.
  Rect outRect;
  int16_t outLoPlane, outHiPlane;
  // Belongs to inRect as it stands after the call, so when the host clipped the rectangle, offsets
  // count from the clipped corner and not from the one asked for.
  void* inData;
  // Distance from one row to the next, which may be larger than the pixels of a row. Step by this
  // value and never by width times pixel size. CheckInputDelivery refuses a stride that is too
  // small.
  int32_t inRowBytes;
  // Has its own stride below, which need not equal the input's even when both rectangles match.
  void* outData;
  int32_t outRowBytes;
  Boolean isFloating;
  Boolean haveMask;
  // Third of three single bytes; one byte of padding follows, because maskRect needs an even
  // offset (94, then 96 on 32-bit).
  Boolean autoMask;
  Rect maskRect;
  void* maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4];
  uint8_t foreColor[4];
  // Four characters packed as by FourCC, so it compares directly with a constant such as
  // kHostSigMFI1.
  OSType hostSig;
  HostProc hostProc;
  // Takes the plugInMode values. Two bytes of padding follow, as the Fixed after it needs a
  // multiple of 4.
  int16_t imageMode;
  // Fixed point as well: 72 pixels per inch reads as 0x480000.
  Fixed imageHRes;
  Fixed imageVRes;
  Point floatCoord;
  Point wholeSize;
  PlugInMonitor monitor;
  PlatformData* platformData;
  // Tables whose layout is not declared here are kept as void pointers, which hold their place so
  // that the fields behind them stay at the right offset.
  void* bufferProcs;
  void* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  // A pointer to the table, not the table itself; test it before reading numHandleProcs through
  // it.
  HandleProcs* handleProcs;
  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  int16_t wantLayout;
  // One of the filterCase values below, which start at 1.
  int16_t filterCase;
  int16_t dummyPlaneValue;
  void* premiereHook;
  // Takes no arguments: the request and the answer both travel through this record's rectangles,
  // planes, data pointers and strides. Set the request first, then call, then check the result
  // with the functions of host/StripDelivery.h, since the pointers and strides from before the
  // call no longer apply.
  AdvanceStateProc advanceState;
  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  void* getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  // Takes one of the negative padding constants below. It governs what the host puts where inRect
  // reaches outside the image.
  int16_t inputPadding;
  int16_t outputPadding;
  int16_t maskPadding;
  uint8_t samplingSupport;
  // Named so that the byte is accounted for; two more bytes of padding bring inputRate to a
  // multiple of 4 (248 on 32-bit).
  uint8_t reservedByte;
  // Sampling rate of the input in Fixed, where kFixedOne means no scaling.
  Fixed inputRate;
  Fixed maskRate;
  void* colorServices;
  // Five 16-bit counts, 10 bytes. The out and abs groups repeat the same order, which gives the
  // 32-bit offsets 260, 270 and 280.
  int16_t inLayerPlanes, inTransparencyMask, inLayerMasks, inInvertedLayerMasks, inNonLayerPlanes;
  int16_t outLayerPlanes, outTransparencyMask, outLayerMasks, outInvertedLayerMasks,
      outNonLayerPlanes;
  int16_t absLayerPlanes, absTransparencyMask, absLayerMasks, absInvertedLayerMasks,
      absNonLayerPlanes;
  // Eight bytes that end at 298 in the 32-bit record, so two bytes of padding come before
  // inColumnBytes at 300.
  int16_t inPreDummyPlanes, inPostDummyPlanes, outPreDummyPlanes, outPostDummyPlanes;
  int32_t inColumnBytes, inPlaneBytes, outColumnBytes, outPlaneBytes;
  void* imageServicesProcs;
  void* propertyProcs;
  // Each tile group is two 16-bit sizes and a Point, 8 bytes. The four groups run in, abs, out,
  // mask, which is not the in, out, abs order of the plane counts above.
  int16_t inTileHeight, inTileWidth;
  Point inTileOrigin;
  int16_t absTileHeight, absTileWidth;
  Point absTileOrigin;
  int16_t outTileHeight, outTileWidth;
  Point outTileOrigin;
  int16_t maskTileHeight, maskTileWidth;
  Point maskTileOrigin;
  void* descriptorParameters;
  // The characters start at index 1, and the length byte does not count itself, so a full string
  // takes 256 bytes.
  uint8_t* errorString;  // Str255: a length byte and up to 255 characters
  void* channelPortProcs;
  void* documentInfo;
  void* sSPBasic;
  void* plugInRef;
  // Read it through SampleDepth and not directly, since 0 does not mean 8 bits in every mode.
  int32_t depth;
  // Carries the record from 384 to 450, rounded up to 452; on 64-bit from 484 to 550, rounded up
  // to 552.
  uint8_t reserved[66];
};
#pragma pack(pop)

// Nothing after `depth` is used: hosts disagree on the record's tail.
#if defined(__i386__)
static_assert(sizeof(FilterRecord) == 452, "FilterRecord is 452 bytes on 32-bit Windows");
// Stops the build when the layout drifts. Fields left out are held by their neighbours: imageVRes,
// for one, has just the 4 bytes between imageHRes at 132 and floatCoord at 140, less its
// predecessor.
static_assert(offsetof(FilterRecord, abortProc) == 4 && offsetof(FilterRecord, progressProc) == 8 &&
              offsetof(FilterRecord, parameters) == 12 && offsetof(FilterRecord, imageSize) == 16 &&
              offsetof(FilterRecord, planes) == 20 && offsetof(FilterRecord, filterRect) == 22 &&
              offsetof(FilterRecord, background) == 30 && offsetof(FilterRecord, foreground) == 36 &&
              offsetof(FilterRecord, maxSpace) == 44 && offsetof(FilterRecord, bufferSpace) == 48 &&
              offsetof(FilterRecord, inRect) == 52 && offsetof(FilterRecord, inLoPlane) == 60 &&
              offsetof(FilterRecord, inHiPlane) == 62 && offsetof(FilterRecord, outRect) == 64 &&
              offsetof(FilterRecord, outLoPlane) == 72 && offsetof(FilterRecord, outHiPlane) == 74 &&
              offsetof(FilterRecord, inData) == 76 && offsetof(FilterRecord, inRowBytes) == 80 &&
              offsetof(FilterRecord, outData) == 84 && offsetof(FilterRecord, outRowBytes) == 88 &&
              offsetof(FilterRecord, isFloating) == 92 && offsetof(FilterRecord, haveMask) == 93 &&
              offsetof(FilterRecord, autoMask) == 94 && offsetof(FilterRecord, maskRect) == 96 &&
              offsetof(FilterRecord, maskData) == 104 && offsetof(FilterRecord, maskRowBytes) == 108 &&
              offsetof(FilterRecord, backColor) == 112 && offsetof(FilterRecord, foreColor) == 116 &&
              offsetof(FilterRecord, hostSig) == 120 && offsetof(FilterRecord, hostProc) == 124 &&
              offsetof(FilterRecord, imageMode) == 128 && offsetof(FilterRecord, imageHRes) == 132 &&
              offsetof(FilterRecord, floatCoord) == 140 && offsetof(FilterRecord, wholeSize) == 144 &&
              offsetof(FilterRecord, monitor) == 148 && offsetof(FilterRecord, platformData) == 188 &&
              offsetof(FilterRecord, bufferProcs) == 192 &&
              offsetof(FilterRecord, resourceProcs) == 196 &&
              offsetof(FilterRecord, processEvent) == 200 &&
              offsetof(FilterRecord, displayPixels) == 204 &&
              offsetof(FilterRecord, handleProcs) == 208 &&
              offsetof(FilterRecord, supportsDummyChannels) == 212 &&
              offsetof(FilterRecord, wantLayout) == 214 && offsetof(FilterRecord, filterCase) == 216 &&
              offsetof(FilterRecord, dummyPlaneValue) == 218 &&
              offsetof(FilterRecord, premiereHook) == 220 &&
              offsetof(FilterRecord, advanceState) == 224 &&
              offsetof(FilterRecord, supportsAbsolute) == 228 &&
              offsetof(FilterRecord, getPropertyObsolete) == 232 &&
              offsetof(FilterRecord, cannotUndo) == 236 &&
              offsetof(FilterRecord, supportsPadding) == 237 &&
              offsetof(FilterRecord, inputPadding) == 238 &&
              offsetof(FilterRecord, outputPadding) == 240 &&
              offsetof(FilterRecord, maskPadding) == 242 &&
              offsetof(FilterRecord, samplingSupport) == 244 &&
              offsetof(FilterRecord, inputRate) == 248 && offsetof(FilterRecord, maskRate) == 252 &&
              offsetof(FilterRecord, colorServices) == 256 &&
              offsetof(FilterRecord, inLayerPlanes) == 260 &&
              offsetof(FilterRecord, outLayerPlanes) == 270 &&
              offsetof(FilterRecord, absLayerPlanes) == 280 &&
              offsetof(FilterRecord, inPreDummyPlanes) == 290 &&
              offsetof(FilterRecord, outPostDummyPlanes) == 296 &&
              offsetof(FilterRecord, inColumnBytes) == 300 &&
              offsetof(FilterRecord, outPlaneBytes) == 312 &&
              offsetof(FilterRecord, imageServicesProcs) == 316 &&
              offsetof(FilterRecord, propertyProcs) == 320 &&
              offsetof(FilterRecord, inTileHeight) == 324 &&
              offsetof(FilterRecord, inTileOrigin) == 328 &&
              offsetof(FilterRecord, absTileHeight) == 332 &&
              offsetof(FilterRecord, outTileHeight) == 340 &&
              offsetof(FilterRecord, maskTileHeight) == 348 &&
              offsetof(FilterRecord, descriptorParameters) == 356 &&
              offsetof(FilterRecord, errorString) == 360 &&
              offsetof(FilterRecord, documentInfo) == 368 && offsetof(FilterRecord, sSPBasic) == 372 &&
              offsetof(FilterRecord, plugInRef) == 376 && offsetof(FilterRecord, depth) == 380 &&
              offsetof(FilterRecord, reserved) == 384,
              "FilterRecord field offsets on 32-bit Windows");
// Three 4-byte pointers put reserved at 12, and 244 bytes more make 256.
static_assert(sizeof(AboutRecord) == 256 && sizeof(PlatformData) == 4 &&
                  offsetof(AboutRecord, sSPBasic) == 4 && offsetof(AboutRecord, plugInRef) == 8 &&
                  offsetof(AboutRecord, reserved) == 12,
              "AboutRecord, PlatformData");
// Two 16-bit numbers and eight 4-byte pointers: 4 + 32 = 36.
static_assert(sizeof(HandleProcs) == 36 && offsetof(HandleProcs, numHandleProcs) == 2 &&
                  offsetof(HandleProcs, newProc) == 4 && offsetof(HandleProcs, disposeProc) == 8 &&
                  offsetof(HandleProcs, getSizeProc) == 12 &&
                  offsetof(HandleProcs, setSizeProc) == 16 && offsetof(HandleProcs, lockProc) == 20 &&
                  offsetof(HandleProcs, unlockProc) == 24 &&
                  offsetof(HandleProcs, recoverSpaceProc) == 28 &&
                  offsetof(HandleProcs, disposeRegularHandleProc) == 32,
              "HandleProcs on 32-bit Windows");
// Nine 32-bit words up to 36, three pointers up to 48 and two phase words make 56.
static_assert(sizeof(PSPixelMap) == 56 && offsetof(PSPixelMap, bounds) == 4 &&
                  offsetof(PSPixelMap, imageMode) == 20 && offsetof(PSPixelMap, rowBytes) == 24 &&
                  offsetof(PSPixelMap, colBytes) == 28 && offsetof(PSPixelMap, planeBytes) == 32 &&
                  offsetof(PSPixelMap, baseAddr) == 36 && offsetof(PSPixelMap, mat) == 40 &&
                  offsetof(PSPixelMap, masks) == 44 && offsetof(PSPixelMap, maskPhaseRow) == 48 &&
                  offsetof(PSPixelMap, maskPhaseCol) == 52,
              "PSPixelMap on 32-bit Windows");
// Two pointers and three 32-bit words: 8 + 12 = 20.
static_assert(sizeof(PSPixelMask) == 20 && offsetof(PSPixelMask, maskData) == 4 &&
                  offsetof(PSPixelMask, rowBytes) == 8 && offsetof(PSPixelMask, colBytes) == 12 &&
                  offsetof(PSPixelMask, maskDescription) == 16,
              "PSPixelMask on 32-bit Windows");
#elif defined(__x86_64__)
// On 64-bit Windows the record keeps its 4-byte packing: pointers sit at offsets that are 4 mod 8.
static_assert(sizeof(FilterRecord) == 552, "FilterRecord is 552 bytes on 64-bit");
// Each pointer in front of a field adds 4 to its 32-bit offset. inRect has three before it, so 52
// becomes 64; premiereHook has thirteen, so 220 becomes 272. Without the packing of 4,
// progressProc would land on 16 instead of 12.
static_assert(offsetof(FilterRecord, abortProc) == 4 && offsetof(FilterRecord, progressProc) == 12 &&
              offsetof(FilterRecord, parameters) == 20 && offsetof(FilterRecord, imageSize) == 28 &&
              offsetof(FilterRecord, planes) == 32 && offsetof(FilterRecord, filterRect) == 34 &&
              offsetof(FilterRecord, background) == 42 && offsetof(FilterRecord, foreground) == 48 &&
              offsetof(FilterRecord, maxSpace) == 56 && offsetof(FilterRecord, bufferSpace) == 60 &&
              offsetof(FilterRecord, inRect) == 64 && offsetof(FilterRecord, inLoPlane) == 72 &&
              offsetof(FilterRecord, inHiPlane) == 74 && offsetof(FilterRecord, outRect) == 76 &&
              offsetof(FilterRecord, outLoPlane) == 84 && offsetof(FilterRecord, outHiPlane) == 86 &&
              offsetof(FilterRecord, inData) == 88 && offsetof(FilterRecord, inRowBytes) == 96 &&
              offsetof(FilterRecord, outData) == 100 && offsetof(FilterRecord, outRowBytes) == 108 &&
              offsetof(FilterRecord, isFloating) == 112 && offsetof(FilterRecord, haveMask) == 113 &&
              offsetof(FilterRecord, autoMask) == 114 && offsetof(FilterRecord, maskRect) == 116 &&
              offsetof(FilterRecord, maskData) == 124 && offsetof(FilterRecord, maskRowBytes) == 132 &&
              offsetof(FilterRecord, backColor) == 136 && offsetof(FilterRecord, foreColor) == 140 &&
              offsetof(FilterRecord, hostSig) == 144 && offsetof(FilterRecord, hostProc) == 148 &&
              offsetof(FilterRecord, imageMode) == 156 && offsetof(FilterRecord, imageHRes) == 160 &&
              offsetof(FilterRecord, floatCoord) == 168 && offsetof(FilterRecord, wholeSize) == 172 &&
              offsetof(FilterRecord, monitor) == 176 && offsetof(FilterRecord, platformData) == 216 &&
              offsetof(FilterRecord, bufferProcs) == 224 &&
              offsetof(FilterRecord, resourceProcs) == 232 &&
              offsetof(FilterRecord, processEvent) == 240 &&
              offsetof(FilterRecord, displayPixels) == 248 &&
              offsetof(FilterRecord, handleProcs) == 256 &&
              offsetof(FilterRecord, supportsDummyChannels) == 264 &&
              offsetof(FilterRecord, wantLayout) == 266 && offsetof(FilterRecord, filterCase) == 268 &&
              offsetof(FilterRecord, dummyPlaneValue) == 270 &&
              offsetof(FilterRecord, premiereHook) == 272 &&
              offsetof(FilterRecord, advanceState) == 280 &&
              offsetof(FilterRecord, supportsAbsolute) == 288 &&
              offsetof(FilterRecord, getPropertyObsolete) == 292 &&
              offsetof(FilterRecord, cannotUndo) == 300 &&
              offsetof(FilterRecord, supportsPadding) == 301 &&
              offsetof(FilterRecord, inputPadding) == 302 &&
              offsetof(FilterRecord, outputPadding) == 304 &&
              offsetof(FilterRecord, maskPadding) == 306 &&
              offsetof(FilterRecord, samplingSupport) == 308 &&
              offsetof(FilterRecord, inputRate) == 312 && offsetof(FilterRecord, maskRate) == 316 &&
              offsetof(FilterRecord, colorServices) == 320 &&
              offsetof(FilterRecord, inLayerPlanes) == 328 &&
              offsetof(FilterRecord, outLayerPlanes) == 338 &&
              offsetof(FilterRecord, absLayerPlanes) == 348 &&
              offsetof(FilterRecord, inPreDummyPlanes) == 358 &&
              offsetof(FilterRecord, outPostDummyPlanes) == 364 &&
              offsetof(FilterRecord, inColumnBytes) == 368 &&
              offsetof(FilterRecord, outPlaneBytes) == 380 &&
              offsetof(FilterRecord, imageServicesProcs) == 384 &&
              offsetof(FilterRecord, propertyProcs) == 392 &&
              offsetof(FilterRecord, inTileHeight) == 400 &&
              offsetof(FilterRecord, inTileOrigin) == 404 &&
              offsetof(FilterRecord, absTileHeight) == 408 &&
              offsetof(FilterRecord, outTileHeight) == 416 &&
              offsetof(FilterRecord, maskTileHeight) == 424 &&
              offsetof(FilterRecord, descriptorParameters) == 432 &&
              offsetof(FilterRecord, errorString) == 440 &&
              offsetof(FilterRecord, channelPortProcs) == 448 &&
              offsetof(FilterRecord, documentInfo) == 456 && offsetof(FilterRecord, sSPBasic) == 464 &&
              offsetof(FilterRecord, plugInRef) == 472 && offsetof(FilterRecord, depth) == 480 &&
              offsetof(FilterRecord, reserved) == 484,
              "FilterRecord field offsets on 64-bit");
// The other records are naturally aligned.
static_assert(sizeof(AboutRecord) == 272 && sizeof(PlatformData) == 8 &&
                  offsetof(AboutRecord, sSPBasic) == 8 && offsetof(AboutRecord, plugInRef) == 16 &&
                  offsetof(AboutRecord, reserved) == 24,
              "AboutRecord, PlatformData on 64-bit");
// The two 16-bit numbers are followed by 4 bytes of padding, then eight 8-byte pointers: 8 + 64 =
// 72.
static_assert(sizeof(HandleProcs) == 72 && offsetof(HandleProcs, numHandleProcs) == 2 &&
                  offsetof(HandleProcs, newProc) == 8 && offsetof(HandleProcs, disposeProc) == 16 &&
                  offsetof(HandleProcs, getSizeProc) == 24 &&
                  offsetof(HandleProcs, setSizeProc) == 32 && offsetof(HandleProcs, lockProc) == 40 &&
                  offsetof(HandleProcs, unlockProc) == 48 &&
                  offsetof(HandleProcs, recoverSpaceProc) == 56 &&
                  offsetof(HandleProcs, disposeRegularHandleProc) == 64,
              "HandleProcs on 64-bit");
// The words end at 36 and the pointers start at 40, so the three of them reach 64 and the two
// phase words 72.
static_assert(sizeof(PSPixelMap) == 72 && offsetof(PSPixelMap, bounds) == 4 &&
                  offsetof(PSPixelMap, imageMode) == 20 && offsetof(PSPixelMap, rowBytes) == 24 &&
                  offsetof(PSPixelMap, colBytes) == 28 && offsetof(PSPixelMap, planeBytes) == 32 &&
                  offsetof(PSPixelMap, baseAddr) == 40 && offsetof(PSPixelMap, mat) == 48 &&
                  offsetof(PSPixelMap, masks) == 56 && offsetof(PSPixelMap, maskPhaseRow) == 64 &&
                  offsetof(PSPixelMap, maskPhaseCol) == 68,
              "PSPixelMap on 64-bit");
// Two pointers and three words are 28 bytes, rounded up to 32 for the pointer alignment.
static_assert(sizeof(PSPixelMask) == 32 && offsetof(PSPixelMask, maskData) == 8 &&
                  offsetof(PSPixelMask, rowBytes) == 16 && offsetof(PSPixelMask, colBytes) == 20 &&
                  offsetof(PSPixelMask, maskDescription) == 24,
              "PSPixelMask on 64-bit");
#endif
// These types hold no pointers, so one check outside the conditional serves every target.
static_assert(sizeof(Rect) == 8 && sizeof(VRect) == 16 && sizeof(PlugInMonitor) == 40, "basic types");

// Selectors of the entry point.
enum : int16_t {
  // The value the host passes to say which step it wants. The numbers are fixed by the interface
  // and must not be reordered.
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  // Empty rectangles left in the record tell the host that nothing remains, which is how
  // ContinueStep ends the run.
  filterSelectorContinue = 4,
  filterSelectorFinish = 5,
};

// Image modes.
enum : int16_t {
  // Values of FilterRecord::imageMode. The mode alone does not settle the sample size; SampleDepth
  // weighs it together with depth.
  plugInModeBitmap = 0,
  plugInModeGrayScale = 1,
  plugInModeIndexedColor = 2,
  plugInModeRGBColor = 3,
  plugInModeCMYKColor = 4,
  plugInModeHSLColor = 5,
  plugInModeHSBColor = 6,
  plugInModeMultichannel = 7,
  plugInModeDuotone = 8,
  plugInModeLabColor = 9,
  plugInModeGray16 = 10,
  plugInModeRGB48 = 11,
};

// The bits per sample of the pixels the record describes: 16 for `depth` 16, and for `depth` 0
// under RGB48 (older hosts leave `depth` 0 and mean the mode's own depth); 8 for anything else.
// The one reader of `depth` wherever a sample size is chosen.
inline int32_t SampleDepth(const FilterRecord& record) {
  // A nonzero depth overrides the mode: RGB48 with depth 0 or 16 gives 16, but with depth 8 it
  // gives 8. Plain RGB with depth 16 gives 16.
  const bool deep =
      record.depth == 16 || (record.depth == 0 && record.imageMode == plugInModeRGB48);
  return deep ? 16 : 8;
}

// Bytes of one interleaved pixel of the record's planes at that depth.
inline int32_t PixelBytes(const FilterRecord& record) {
  // Three planes at 16 bits are 6 bytes, one plane at 8 bits is 1. Only `planes` is counted, not
  // the dummy plane fields. The stride checks in host/StripDelivery.cpp rest on this value.
  return record.planes * (SampleDepth(record) == 16 ? 2 : 1);
}

// Filter cases, in the order of the PiPL's filter-case table.
enum : int16_t {
  // Counting starts at 1, so a zero-based table index is the case minus 1: case 4 sits at index 3.
  filterCaseFlatImageNoSelection = 1,
  filterCaseFlatImageWithSelection = 2,
  filterCaseFloatingSelection = 3,
  filterCaseEditableTransparencyNoSelection = 4,
  filterCaseEditableTransparencyWithSelection = 5,
  filterCaseProtectedTransparencyNoSelection = 6,
  filterCaseProtectedTransparencyWithSelection = 7,
};

// Padding of requested areas outside the image.
enum : int16_t {
  // Negative, which keeps these requests apart from the plain fill values that the same padding
  // fields can hold.
  plugInWantsEdgeReplication = -1,
  plugInDoesNotWantPadding = -2,
  plugInWantsErrorOnBoundsException = -3,
};

// Packs to 0x3842494D, the characters in reading order from the high byte down.
constexpr OSType kVendor8BIM = FourCC("8BIM");
constexpr OSType kHostSigMFI1 = FourCC("MFI1");
// Multiply a whole number by this to get a Fixed: 3 becomes 0x30000.
constexpr Fixed kFixedOne = 0x10000;
