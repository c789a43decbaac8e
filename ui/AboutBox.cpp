#include "ui/AboutBox.h"

#include <windows.h>

#include "host/PluginServices.h"
#include "host/PluginState.h"

namespace {

constexpr WORD kAboutDialog = 16000;
// The picture (425 x 250) with the box's one-pixel border on each side.
constexpr int kBoxWidth = 427;
constexpr int kBoxHeight = 252;
constexpr COLORREF kSplashBackground = RGB(238, 238, 238);

// The picture's background colour behind the static, while the box is open; kept in the
// plug-in's process-wide state (host/PluginState.h).
HBRUSH AboutBrush() { return static_cast<HBRUSH>(ThePluginState().dialogs.aboutBrush); }

void CloseAboutBox(HWND box) {
  EndDialog(box, 0);
  if (AboutBrush() != nullptr) DeleteObject(AboutBrush());
  ThePluginState().dialogs.aboutBrush = nullptr;
}

// Places the box a third of the way down the owner and centred across it, in the owner's client
// coordinates. Without an owner it is centred on the screen: the dialog manager centred the
// template's 200 x 200 units, not the picture's size.
void PlaceAboutBox(HWND box, HWND owner) {
  RECT ownerRect{};
  if (owner == nullptr || !GetWindowRect(owner, &ownerRect)) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& screen = monitor.rcMonitor;
    const int x = screen.left + (screen.right - screen.left - kBoxWidth) / 2;
    const int y = screen.top + (screen.bottom - screen.top - kBoxHeight) / 2;
    SetWindowPos(box, HWND_TOP, x, y, kBoxWidth, kBoxHeight, 0);
    return;
  }
  POINT origin{(ownerRect.right - ownerRect.left - kBoxWidth) / 2,
               (ownerRect.bottom - ownerRect.top - kBoxHeight) / 3};
  ClientToScreen(owner, &origin);
  SetWindowPos(box, HWND_TOP, origin.x, origin.y, kBoxWidth, kBoxHeight, 0);
}

INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceAboutBox(box, reinterpret_cast<HWND>(lParam));
      ThePluginState().dialogs.aboutBrush = CreateSolidBrush(kSplashBackground);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(AboutBrush());
    case WM_COMMAND:
      // The picture's click, and Enter and Escape (commands 1 and 2), all have code 0.
      if (HIWORD(wParam) == 0) CloseAboutBox(box);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int16_t ShowAboutBox(const AboutRecord* record) {
  HWND owner = nullptr;
  if (record != nullptr && record->platformData != nullptr) {
    owner = static_cast<HWND>(record->platformData->hwnd);
  }
  DialogBoxParamA(static_cast<HINSTANCE>(ModuleInstance()), MAKEINTRESOURCEA(kAboutDialog), owner,
                  AboutBoxProc, reinterpret_cast<LPARAM>(owner));
  return 0;
}
