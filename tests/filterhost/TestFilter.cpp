// A small filter module for filterhost's tests. What it does is set by the environment variable
// TESTFILTER, words of the form key=value:
//   mode=invert     (default) strips over filterRect; outData = maximum - inData
//   mode=request    one advanceState for inrect=T,L,B,R at rate=N and padding=P, planes=LO-HI
//   mode=none       no request at all
//   mode=crash      writes through a null pointer
//   strip=N grow=N padding=P continue=1 (strips through Continue calls) msgbox=1
//   leak=N          every Start allocates N bytes and never frees them
//   overread=1      mode=request reads the byte after the last delivered pixel
//   log=PATH        appends what it saw in the FilterRecord, one "name value" a line
//   dump=PATH       appends every inData (mode=request) or initial outData (mode=invert), packed
//   display=T,L,B,R after mode=request, shows that part of inData through displayPixels at
//                   dst=ROW,COL of a memory device context, in map mode mapmode=M (default RGB)
//   dialog=MS       Start opens a modal dialog, "Test dialog", owned by the host's window, whose
//                   thread is kept busy for MS milliseconds by its first message (as on a loaded
//                   machine) and which draws kDialogPicture through displayPixels when it paints
//                   (draw=0: draws nothing); OK goes on, Cancel ends Start with userCanceledErr
// Its parameters handle holds "TFP1" and a count of Start calls that saw it.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostapi/HostInterface.h"

namespace {

struct Settings {
  std::string mode = "invert";
  int strip = 32;
  int grow = 0;
  int padding = plugInWantsEdgeReplication;
  int rate = 1;
  Rect inRect = {};
  int loPlane = -1, hiPlane = -1;
  bool useContinue = false;
  bool messageBox = false;
  int leak = 0;
  bool overread = false;
  std::string log, dump;
  bool display = false;
  VRect displayRect = {};
  int dstRow = 0, dstCol = 0;
  int mapMode = plugInModeRGBColor;
  int dialogBusy = -1;  // no dialog
  bool dialogDraws = true;
};

Settings g_settings;
int32_t g_nextRow = 0;  // the next strip's top in Continue mode

Settings ReadSettings() {
  Settings s;
  const char* text = std::getenv("TESTFILTER");
  std::string rest = text ? text : "";
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    const std::string word = rest.substr(0, space);
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = word.substr(0, equals), value = word.substr(equals + 1);
    const int number = std::atoi(value.c_str());
    if (key == "mode") s.mode = value;
    if (key == "strip") s.strip = number;
    if (key == "grow") s.grow = number;
    if (key == "padding") s.padding = number;
    if (key == "rate") s.rate = number;
    if (key == "continue") s.useContinue = number != 0;
    if (key == "msgbox") s.messageBox = number != 0;
    if (key == "leak") s.leak = number;
    if (key == "overread") s.overread = number != 0;
    if (key == "log") s.log = value;
    if (key == "dump") s.dump = value;
    if (key == "planes") std::sscanf(value.c_str(), "%d-%d", &s.loPlane, &s.hiPlane);
    if (key == "display") {
      int t = 0, l = 0, b = 0, r = 0;
      std::sscanf(value.c_str(), "%d,%d,%d,%d", &t, &l, &b, &r);
      s.display = true;
      s.displayRect = {t, l, b, r};
    }
    if (key == "dst") std::sscanf(value.c_str(), "%d,%d", &s.dstRow, &s.dstCol);
    if (key == "mapmode") s.mapMode = number;
    if (key == "dialog") s.dialogBusy = number;
    if (key == "draw") s.dialogDraws = number != 0;
    if (key == "inrect") {
      int t = 0, l = 0, b = 0, r = 0;
      std::sscanf(value.c_str(), "%d,%d,%d,%d", &t, &l, &b, &r);
      s.inRect = {int16_t(t), int16_t(l), int16_t(b), int16_t(r)};
    }
  }
  return s;
}

void Log(const char* format, ...) {
  if (g_settings.log.empty()) return;
  FILE* file = std::fopen(g_settings.log.c_str(), "ab");
  if (!file) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// Appends rows of `rowBytes` packed bytes, taken `stride` apart.
void Dump(const void* data, int32_t stride, int32_t rowBytes, int32_t rows) {
  if (g_settings.dump.empty() || !data) return;
  FILE* file = std::fopen(g_settings.dump.c_str(), "ab");
  if (!file) return;
  for (int32_t y = 0; y < rows; ++y)
    std::fwrite(static_cast<const uint8_t*>(data) + size_t(y) * stride, 1, size_t(rowBytes), file);
  std::fclose(file);
}

struct ParameterData {
  char tag[4];
  int32_t starts;
};

int16_t ParametersStep(FilterRecord* r) {
  if (r->parameters) return noErr;
  const HandleProcs* procs = r->handleProcs;
  if (!procs || !procs->newProc) return errPlugInHostInsufficient;
  r->parameters = procs->newProc(sizeof(ParameterData));
  if (!r->parameters) return memFullErr;
  ParameterData* data = reinterpret_cast<ParameterData*>(procs->lockProc(r->parameters, 0));
  std::memcpy(data->tag, "TFP1", 4);
  data->starts = 0;
  procs->unlockProc(r->parameters);
  return noErr;
}

void LogRecord(FilterRecord* r) {
  Log("imageSize %d %d", r->imageSize.v, r->imageSize.h);
  Log("planes %d", r->planes);
  Log("filterRect %d,%d,%d,%d", r->filterRect.top, r->filterRect.left, r->filterRect.bottom,
      r->filterRect.right);
  Log("imageMode %d", r->imageMode);
  Log("depth %d", int(r->depth));
  Log("hostSig %c%c%c%c", char(r->hostSig >> 24), char(r->hostSig >> 16), char(r->hostSig >> 8),
      char(r->hostSig));
  Log("serialNumber %d", int(r->serialNumber));
  Log("filterCase %d", r->filterCase);
  Log("layerPlanes %d %d %d", r->inLayerPlanes, r->inTransparencyMask, r->inNonLayerPlanes);
  Log("supportsPadding %d", r->supportsPadding);
  Log("samplingSupport %d", r->samplingSupport);
  Log("inputRate %d", int(r->inputRate));
  Log("maxSpace %d", int(r->maxSpace));
  Log("advanceState %d", r->advanceState ? 1 : 0);
  Log("displayPixels %d", r->displayPixels ? 1 : 0);
  Log("abortProc %d", r->abortProc ? 1 : 0);
  Log("progressProc %d", r->progressProc ? 1 : 0);
  const PlatformData* platform = static_cast<const PlatformData*>(r->platformData);
  Log("hwnd %d", platform && platform->hwnd && IsWindow(static_cast<HWND>(platform->hwnd)) ? 1 : 0);
  const HandleProcs* h = r->handleProcs;
  if (h) {
    Log("handleProcs %d %d %d%d%d%d%d%d%d%d", h->handleProcsVersion, h->numHandleProcs,
        h->newProc != nullptr, h->disposeProc != nullptr, h->getSizeProc != nullptr,
        h->setSizeProc != nullptr, h->lockProc != nullptr, h->unlockProc != nullptr,
        h->recoverSpaceProc != nullptr, h->disposeRegularHandleProc != nullptr);
  } else {
    Log("handleProcs none");
  }
  if (r->parameters && h && h->lockProc) {
    ParameterData* data = reinterpret_cast<ParameterData*>(h->lockProc(r->parameters, 0));
    if (data && std::memcmp(data->tag, "TFP1", 4) == 0) {
      Log("parameters %d", int(data->starts));
      ++data->starts;
    }
    h->unlockProc(r->parameters);
  } else {
    Log("parameters none");
  }
}

// A 64 x 64 memory device context with 32-bit pixels, all 0, for displayPixels to draw into.
struct MemoryContext {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* pixels = nullptr;  // top-down rows of 0x00RRGGBB
  MemoryContext() {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -64;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc && bitmap) {
      previous = SelectObject(dc, bitmap);
      pixels = static_cast<uint32_t*>(bits);
      std::memset(pixels, 0, 64 * 64 * 4);
    }
  }
  ~MemoryContext() {
    if (previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
  // "R G B" of a pixel as the context holds it.
  void LogPixel(const char* what, int row, int col) const {
    const uint32_t v =
        pixels && row >= 0 && row < 64 && col >= 0 && col < 64 ? pixels[row * 64 + col] : 0;
    Log("%s %d %d %d", what, int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
  }
};

// Shows part of the delivered input through the host; logs the result and the first pixel as
// the device context received it.
void DisplayInput(FilterRecord* r) {
  PSPixelMap map = {};
  map.version = 1;
  map.bounds = {r->inRect.top, r->inRect.left, r->inRect.bottom, r->inRect.right};
  map.imageMode = g_settings.mapMode;
  map.rowBytes = r->inRowBytes;
  map.colBytes = r->inHiPlane - r->inLoPlane + 1;
  map.planeBytes = 1;
  map.baseAddr = r->inData;
  MemoryContext context;
  Log("display result %d", r->displayPixels(&map, &g_settings.displayRect, g_settings.dstRow,
                                            g_settings.dstCol, context.dc));
  context.LogPixel("display pixel", g_settings.dstRow, g_settings.dstCol);
}

// Requests the strip of rows [top, bottom) of filterRect, grown by `grow`.
void SetStrip(FilterRecord* r, int32_t top, int32_t bottom) {
  const int16_t g = int16_t(g_settings.grow);
  r->outRect = {int16_t(top), r->filterRect.left, int16_t(bottom), r->filterRect.right};
  r->inRect = {int16_t(top - g), int16_t(r->filterRect.left - g), int16_t(bottom + g),
               int16_t(r->filterRect.right + g)};
  r->inLoPlane = r->outLoPlane = 0;
  r->inHiPlane = r->outHiPlane = int16_t(r->planes - 1);
  r->inputPadding = int16_t(g_settings.padding);
  r->inputRate = kFixedOne;
}

// Writes maximum - input into the delivered strip, after dumping outData as the host gave it.
void InvertStrip(FilterRecord* r) {
  const int32_t bps = r->depth == 16 ? 2 : 1;
  const int32_t width = r->outRect.right - r->outRect.left;
  const int32_t rows = r->outRect.bottom - r->outRect.top;
  const int32_t samples = width * r->planes;
  Dump(r->outData, r->outRowBytes, samples * bps, rows);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(r->inData) +
                        size_t(y + g_settings.grow) * r->inRowBytes +
                        size_t(g_settings.grow) * r->planes * bps;
    uint8_t* out = static_cast<uint8_t*>(r->outData) + size_t(y) * r->outRowBytes;
    for (int32_t i = 0; i < samples; ++i) {
      if (bps == 1) {
        out[i] = uint8_t(255 - in[i]);
      } else {
        uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        v = uint16_t(32768 - (v > 32768 ? 32768 : v));
        std::memcpy(out + 2 * i, &v, 2);
      }
    }
  }
}

// What the dialog draws: 4 x 2 pixels, shown at row 3, column 5 of its client area.
const uint8_t kDialogPicture[2][4 * 3] = {{200, 0, 0, 0, 200, 0, 0, 0, 200, 90, 90, 90},
                                          {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}};
constexpr UINT kDialogTemplate = 101;
constexpr UINT kKeepBusy = WM_APP + 1;

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      PostMessageA(dialog, kKeepBusy, 0, 0);
      return TRUE;
    case kKeepBusy:
      Sleep(DWORD(g_settings.dialogBusy));
      return TRUE;
    case WM_PAINT: {
      const auto* r = reinterpret_cast<const FilterRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc && g_settings.dialogDraws && r->displayPixels) {
        PSPixelMap map = {};
        map.version = 1;
        map.bounds = {0, 0, 2, 4};
        map.imageMode = plugInModeRGBColor;
        map.rowBytes = 4 * 3;
        map.colBytes = 3;
        map.planeBytes = 1;
        map.baseAddr = const_cast<uint8_t*>(&kDialogPicture[0][0]);
        const VRect source = {0, 0, 2, 4};
        r->displayPixels(&map, &source, 3, 5, dc);
      }
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// The dialog of `dialog=MS`: IDOK, IDCANCEL, or -1 when it cannot be shown.
INT_PTR RunTestDialog(FilterRecord* r) {
  HMODULE self = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&TestDialogProc), &self);
  const PlatformData* platform = r->platformData;
  HWND owner = platform ? static_cast<HWND>(platform->hwnd) : nullptr;
  return DialogBoxParamA(self, MAKEINTRESOURCEA(kDialogTemplate), owner, TestDialogProc,
                         reinterpret_cast<LPARAM>(r));
}

int16_t RequestOnce(FilterRecord* r) {
  r->inRect = g_settings.inRect;
  r->outRect = {0, 0, 0, 0};
  r->inLoPlane = int16_t(g_settings.loPlane >= 0 ? g_settings.loPlane : 0);
  r->inHiPlane = int16_t(g_settings.hiPlane >= 0 ? g_settings.hiPlane : r->planes - 1);
  r->inputPadding = int16_t(g_settings.padding);
  r->inputRate = g_settings.rate * kFixedOne;
  const int16_t result = r->advanceState();
  Log("request %d inRowBytes %d", result, int(r->inRowBytes));
  Log("delivered %d,%d,%d,%d", r->inRect.top, r->inRect.left, r->inRect.bottom, r->inRect.right);
  if (result == noErr) {
    const int32_t bps = r->depth == 16 ? 2 : 1;
    const int32_t width = r->inRect.right - r->inRect.left;
    const int32_t rowBytes = width * (r->inHiPlane - r->inLoPlane + 1) * bps;
    const int32_t rows = r->inRect.bottom - r->inRect.top;
    Dump(r->inData, r->inRowBytes, rowBytes, rows);
    if (g_settings.overread && rows > 0) {
      const volatile uint8_t* past =
          static_cast<const uint8_t*>(r->inData) + size_t(rows - 1) * r->inRowBytes + rowBytes;
      Log("past the delivery %d", int(*past));
    }
    if (g_settings.display && r->displayPixels) DisplayInput(r);
  }
  r->inRect = {0, 0, 0, 0};
  r->inputRate = kFixedOne;
  return result;
}

int16_t StartStep(FilterRecord* r) {
  g_settings = ReadSettings();
  LogRecord(r);
  if (g_settings.leak > 0) {
    volatile char* lost = static_cast<char*>(std::malloc(size_t(g_settings.leak)));
    if (lost) lost[0] = 1;
  }
  if (g_settings.messageBox)
    MessageBoxA(GetForegroundWindow(), "First line\rSecond line", "Test filter",
                MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  if (r->displayPixels) {
    static uint8_t pixels[12] = {10, 20, 30};
    PSPixelMap map = {};
    map.version = 1;
    map.bounds = {0, 0, 1, 1};
    map.imageMode = plugInModeRGBColor;
    map.rowBytes = 3;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = pixels;
    const VRect source = {0, 0, 1, 1};
    MemoryContext context;
    Log("displayPixels result %d", r->displayPixels(&map, &source, 1, 2, context.dc));
    context.LogPixel("displayPixels drew", 1, 2);
  }
  if (g_settings.dialogBusy >= 0) {
    const INT_PTR answer = RunTestDialog(r);
    Log("dialog result %d", int(answer));
    if (answer != IDOK) return userCanceledErr;
  }
  // The dialog's trackbar class, which the host registers before it loads a module.
  WNDCLASSEXA trackbar = {};
  trackbar.cbSize = sizeof trackbar;
  Log("trackbar class %d", GetClassInfoExA(nullptr, "msctls_trackbar32", &trackbar) ? 1 : 0);
  if (!r->advanceState) return 1;
  if (g_settings.mode == "none") return noErr;
  if (g_settings.mode == "crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (g_settings.mode == "request") return RequestOnce(r);

  const int32_t top = r->filterRect.top, bottom = r->filterRect.bottom;
  if (g_settings.useContinue) {
    g_nextRow = top + g_settings.strip < bottom ? top + g_settings.strip : bottom;
    SetStrip(r, top, g_nextRow);
    return noErr;
  }
  for (int32_t y = top; y < bottom;) {
    if (r->progressProc) r->progressProc(y - top, bottom - top);
    if (r->abortProc && r->abortProc()) return userCanceledErr;
    const int32_t next = y + g_settings.strip < bottom ? y + g_settings.strip : bottom;
    SetStrip(r, y, next);
    const int16_t result = r->advanceState();
    if (result != noErr) return result;
    InvertStrip(r);
    y = next;
  }
  r->inRect = r->outRect = {0, 0, 0, 0};
  return noErr;
}

// The strip the host delivered before this call, then the next one, or empty rectangles.
int16_t ContinueStep(FilterRecord* r) {
  if (r->outRect.bottom <= r->outRect.top) return noErr;
  InvertStrip(r);
  const int32_t top = g_nextRow, bottom = r->filterRect.bottom;
  if (top >= bottom) {
    r->inRect = r->outRect = {0, 0, 0, 0};
    return noErr;
  }
  g_nextRow = top + g_settings.strip < bottom ? top + g_settings.strip : bottom;
  SetStrip(r, top, g_nextRow);
  return noErr;
}

}  // namespace

extern "C" __declspec(dllexport) void FilterEntry(int16_t selector, void* record, intptr_t*,
                                                  int16_t* result) {
  FilterRecord* r = static_cast<FilterRecord*>(record);
  switch (selector) {
    case filterSelectorParameters:
      *result = ParametersStep(r);
      break;
    case filterSelectorPrepare:
      *result = noErr;
      break;
    case filterSelectorStart:
      *result = StartStep(r);
      break;
    case filterSelectorContinue:
      *result = ContinueStep(r);
      break;
    case filterSelectorFinish:
      *result = noErr;
      break;
    default:
      *result = filterBadParameters;
  }
}
