/*
 * Shows the proxy in a child window that replaces a placeholder control of the dialog, and gives
 * cursor and sound feedback for the mouse. The class must be registered before OpenPreview, which
 * acquires and filters the proxy and then creates the window; WM_CREATE stores the record that
 * painting and hit-testing use later. RefreshPreview filters again and leaves drawing to WM_PAINT,
 * while DrawPreviewNow draws directly, both ending in DrawProxy. The record, the flag and the
 * brush live in the plug-in's shared state.
 */
#include "preview_win/PreviewWindow.h"

#include "engine_host/EngineStrips.h"
#include "host/PluginServices.h"
#include "host/PluginState.h"
#include "params/ParameterRecord.h"
#include "preview_win/ProxyAcquisition.h"

namespace {

constexpr char kPreviewClass[] = "ProxyWindowClass";
// The placeholder's control ID, which the preview window takes over so that GetDlgItem keeps
// finding it.
constexpr int kPreviewControl = 5;
constexpr COLORREF kPreviewBackground = RGB(128, 128, 128);
constexpr DWORD kBeepFrequency = 880;
constexpr DWORD kBeepMilliseconds = 100;

// The preview window's process-wide state, kept in host/PluginState.h.
FilterRecord*& windowRecord = ThePluginState().dialogs.previewRecord;
// Bound once during static initialisation, so ThePluginState() must already work then and must
// keep returning the same object.
int32_t& previewFlag = ThePluginState().previewFlag;
HBRUSH PreviewBrush() { return static_cast<HBRUSH>(ThePluginState().dialogs.previewBrush); }

// AcquireProxy sets this flag last, so it is true only when both buffers are filled and the record
// points at them.
bool ProxyReady() { return PluginProxyState().ready; }

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

// The proxy's place in a window rectangle: pw x ph centred, as drawn and as hit-tested.
RECT CentredProxy(const RECT& outer, const Rect& proxy) {
  // A proxy 150 wide in a window 200 wide starts 25 pixels from the left.
  const LONG left = outer.left + (outer.right - outer.left - Width(proxy)) / 2;
  const LONG top = outer.top + (outer.bottom - outer.top - Height(proxy)) / 2;
  return RECT{left, top, left + Width(proxy), top + Height(proxy)};
}

void DrawProxy(FilterRecord* record, HWND window, HDC dc) {
  // Without a proxy or the host's drawing callback, only the window's background shows.
  if (!ProxyReady() || record->displayPixels == nullptr) return;
  // The outer rectangle in the window's client coordinates: (-1, -1) at the border's corner.
  RECT outer{};
  GetWindowRect(window, &outer);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&outer), 2);

  const bool filtered = previewFlag != 0;
  // The two buffers differ in extent: the filtered one covers outRect alone, the unfiltered one
  // the padded inRect. Bounds, row bytes and base address must therefore come from the same
  // choice.
  const Rect bounds = filtered ? record->outRect : record->inRect;
  PSPixelMap map{};
  map.version = 1;
  map.bounds = VRect{bounds.top, bounds.left, bounds.bottom, bounds.right};
  // The proxy holds bytes even when the image is RGB48, so the map has to name the 8-bit mode.
  map.imageMode = record->imageMode == plugInModeRGB48 ? int32_t(plugInModeRGBColor)
                                                       : int32_t(record->imageMode);
  map.rowBytes = filtered ? record->outRowBytes : record->inRowBytes;
  // Samples are interleaved, so the distance between pixels is the plane count: planes 0 to 2 give
  // 3.
  map.colBytes = filtered ? record->outHiPlane - record->outLoPlane + 1
                          : record->inHiPlane - record->inLoPlane + 1;
  map.planeBytes = 1;
  map.baseAddr = filtered ? record->outData : record->inData;

  // The proxy inside the bounds: all of outRect, or the centre of the padded rectangle.
  const Rect& proxy = record->outRect;
  VRect source{};
  // Bounds from -7 to 157 around a proxy 150 high give an offset of (164 - 150) / 2 = 7 and a
  // source top of 0. This relies on equal margins on opposite sides; for the filtered buffer the
  // offset is 0.
  source.top = bounds.top + (Height(bounds) > Height(proxy) ? (Height(bounds) - Height(proxy)) / 2 : 0);
  source.left = bounds.left + (Width(bounds) > Width(proxy) ? (Width(bounds) - Width(proxy)) / 2 : 0);
  source.bottom = source.top + Height(proxy);
  source.right = source.left + Width(proxy);
  const RECT place = CentredProxy(outer, proxy);

  // The host finds the device context in platformData while it draws.
  PlatformData* const platformData = record->platformData;
  record->platformData = reinterpret_cast<PlatformData*>(dc);
  record->displayPixels(&map, &source, place.top, place.left, dc);
  // Put back at once, so that the device context does not stay in the record after the drawing.
  record->platformData = platformData;
}

bool HitTestProxy(const FilterRecord* record, HWND window, const POINT* point) {
  RECT outer{};
  // Left in screen coordinates, so a point passed in must be in screen coordinates too; a null
  // point means the cursor's current position.
  GetWindowRect(window, &outer);
  const RECT image = CentredProxy(outer, record->outRect);
  POINT at{};
  if (point != nullptr) {
    at = *point;
  } else {
    GetCursorPos(&at);
  }
  return PtInRect(&image, at) != FALSE;
}

void PaintPreview(HWND window) {
  if (!GetUpdateRect(window, nullptr, FALSE)) return;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr) DrawProxy(windowRecord, window, dc);
  // The paint pair runs even when nothing is drawn: an update region left in place would keep
  // WM_PAINT coming.
  EndPaint(window, &paint);
}

// Over the image, while the dialog is in front: the crosshair, with the mouse captured so that
// the first move off the image brings the arrow back. Anywhere else: the arrow.
void FollowCursor(HWND window) {
  if (GetParent(window) == GetForegroundWindow() && HitTestProxy(windowRecord, window, nullptr)) {
    SetCapture(window);
    SetCursor(LoadCursorA(nullptr, IDC_CROSS));
  } else {
    ReleaseCapture();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  }
}

void ReleaseClick(HWND window, LPARAM lParam) {
  // The casts keep the sign: with the mouse captured, a release left of or above the window has
  // negative coordinates, and 0xFFFB must read as -5, not 65531.
  POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  ClientToScreen(window, &at);
  if (HitTestProxy(windowRecord, window, &at)) {
    SetCursor(LoadCursorA(nullptr, IDC_CROSS));
  } else {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // Beep returns only when the tone has ended, so the dialog's thread waits here for 100 ms.
    Beep(kBeepFrequency, kBeepMilliseconds);
  }
}

LRESULT CALLBACK PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The record is the last argument of CreateWindowExA. It is stored during creation, before
      // the first paint needs it.
      windowRecord = static_cast<FilterRecord*>(
          reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
      return 0;
    case WM_PAINT:
      PaintPreview(window);
      return 0;
    case WM_MOUSEMOVE:
      FollowCursor(window);
      return 0;
    case WM_LBUTTONUP:
      ReleaseClick(window, lParam);
      return 0;
    default:
      // The default handling of WM_ERASEBKGND fills the window with the class brush, which gives
      // the grey around the proxy.
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HINSTANCE Instance() { return static_cast<HINSTANCE>(ModuleInstance()); }

void CreatePreviewWindow(FilterRecord* record, HWND dialog) {
  HWND placeholder = GetDlgItem(dialog, kPreviewControl);
  if (placeholder == nullptr) return;
  RECT place{};
  GetWindowRect(placeholder, &place);
  // A child window is positioned in its parent's client coordinates, so the screen rectangle is
  // converted, both corners at once. It has to be read before the placeholder is destroyed.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  DestroyWindow(placeholder);
  HWND window = CreateWindowExA(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                place.left, place.top, place.right - place.left,
                                place.bottom - place.top, dialog, nullptr, Instance(), record);
  if (window == nullptr) return;
  // Without this ID, RefreshPreview and DrawPreviewNow would not find the window.
  SetWindowLongPtrA(window, GWLP_ID, kPreviewControl);
  ShowWindow(window, SW_SHOWNA);
}

}  // namespace

int32_t RegisterPreviewClass() {
  // Created before the class is filled in, because hbrBackground takes the handle.
  ThePluginState().dialogs.previewBrush = CreateSolidBrush(kPreviewBackground);
  WNDCLASSA windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = PreviewWindowProc;
  windowClass.hInstance = Instance();
  windowClass.hbrBackground = PreviewBrush();
  windowClass.lpszClassName = kPreviewClass;
  RegisterClassA(&windowClass);
  return 0;
}

void UnregisterPreviewClass() {
  // The preview window must be gone by now, since a class cannot be unregistered while a window of
  // it exists.
  UnregisterClassA(kPreviewClass, Instance());
  if (PreviewBrush() != nullptr) DeleteObject(PreviewBrush());
  ThePluginState().dialogs.previewBrush = nullptr;
}

int16_t OpenPreview(FilterRecord* record, HWND dialog) {
  HWND placeholder = GetDlgItem(dialog, kPreviewControl);
  if (placeholder == nullptr) return 0;
  RECT place{};
  GetWindowRect(placeholder, &place);
  const Rect area{0, 0, int16_t(place.bottom - place.top), int16_t(place.right - place.left)};
  const int16_t result = AcquireProxy(record, area);
  // Filtered before the window exists, so that its first paint can already show the result.
  if (result == 0) RecomputeProxy(record);
  // Created even when acquisition failed; the window then stays grey.
  CreatePreviewWindow(record, dialog);
  // After an error the record may already be altered; ReleaseProxy restores it from the snapshot.
  return result;
}

void RecomputeProxy(FilterRecord* record) {
  if (!ProxyReady()) return;
  // The settings are read anew on each call, and the engine is prepared with them before it
  // filters.
  PrepareFilter(PluginEngine(), CurrentParameterSet().settings, *record, record->outRect);
  FilterPreviewRect(PluginEngine(), *record);
}

int32_t RefreshPreview(FilterRecord* record, HWND dialog) {
  RecomputeProxy(record);
  HWND window = GetDlgItem(dialog, kPreviewControl);
  // FALSE leaves the background unerased, which avoids flicker: the new image covers the old one
  // exactly.
  if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
  return 0;
}

void DrawPreviewNow(FilterRecord* record, HWND dialog) {
  HWND window = GetDlgItem(dialog, kPreviewControl);
  if (window == nullptr) return;
  // DCX_LOCKWINDOWUPDATE allows drawing even while LockWindowUpdate holds back the window's normal
  // painting.
  HDC dc = GetDCEx(window, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE);
  if (dc == nullptr) return;
  DrawProxy(record, window, dc);
  ReleaseDC(window, dc);
}

int32_t PreviewFlag() { return previewFlag; }
// Only stores the choice; the window changes at its next draw. No new filtering is needed for the
// switch, as both buffers are kept.
void SetPreviewFlag(int32_t flag) { previewFlag = flag; }
