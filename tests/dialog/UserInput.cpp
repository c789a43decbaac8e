/*
 * Turns test actions into input events and holds the test back until some of them show. Alt, Shift
 * and Control take the xdotool route and all other keys go through SendInput, so KeyDown and KeyUp
 * branch on whether XKeyName knows the key. Modifier changes and pointer moves are followed by a
 * WaitFor poll; plain keys and button events return at once. A poll that runs out is not reported
 * to the caller.
 */
#include "UserInput.h"

#include <string>

#include "tests/wine/StartProcess.h"

namespace {

void SendKey(WORD key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = WORD(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  SendInput(1, &input, sizeof(input));
}

// Absolute mouse coordinates run from 0 to 65535 across the primary screen; aim at the middle
// of the pixel so that either rounding lands on it.
LONG Normalised(LONG value, int extent) {
  // For an extent of 1920, pixel 0 gives 1 * 65536 / 3840 = 17 and pixel 1919 gives 65518, both
  // inside the range.
  return LONG((int64_t(value) * 2 + 1) * 65536 / (int64_t(extent) * 2));
}

void SendMouse(DWORD flags, POINT at) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = Normalised(at.x, GetSystemMetrics(SM_CXSCREEN));
  input.mi.dy = Normalised(at.y, GetSystemMetrics(SM_CYSCREEN));
  // The move flag is set for button events too, so each one carries its own position.
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  SendInput(1, &input, sizeof(input));
}

POINT CursorPosition() {
  POINT at{};
  GetCursorPos(&at);
  return at;
}

}  // namespace

namespace {

// Runs xdotool, the X server's own input, and waits for it.
bool RunXdotool(const std::string& arguments) {
  std::string command = "/usr/bin/xdotool " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!StartProcess(command, false, &startup, &process)) return false;
  // The wait ends after ten seconds even if the process still runs, and true only means that it
  // was started.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

const char* XKeyName(WORD key) {
  switch (key) {
    case VK_MENU:
      return "Alt_L";
    case VK_SHIFT:
      return "Shift_L";
    case VK_CONTROL:
      return "Control_L";
    default:
      return nullptr;
  }
}

}  // namespace

void KeyDown(WORD key) {
  if (const char* name = XKeyName(key)) {
    // The X server's key reaches Wine through the focused window's thread: wait until the key
    // state shows it, so that the keys sent after it come after it.
    RunXdotool(std::string("keydown ") + name);
    WaitFor([&] { return (GetAsyncKeyState(key) & 0x8000) != 0; }, 5000);
  } else {
    SendKey(key, 0);
  }
}
void KeyUp(WORD key) {
  if (const char* name = XKeyName(key)) {
    RunXdotool(std::string("keyup ") + name);
    WaitFor([&] { return (GetAsyncKeyState(key) & 0x8000) == 0; }, 5000);
  } else {
    SendKey(key, KEYEVENTF_KEYUP);
  }
}
void PressKey(WORD key) {
  KeyDown(key);
  KeyUp(key);
}

void TypeText(const char* text) {
  // Digits have virtual-key codes equal to their ASCII codes. "-" needs the mapping because its
  // code, 0x2D, is VK_INSERT.
  for (const char* c = text; *c != '\0'; ++c) PressKey(*c == '-' ? VK_OEM_MINUS : WORD(*c));
}

void MoveMouse(POINT at) {
  SendMouse(0, at);
  WaitFor([&] {
    const POINT now = CursorPosition();
    return now.x == at.x && now.y == at.y;
  }, 2000);
}

void LeftButtonDown() { SendMouse(MOUSEEVENTF_LEFTDOWN, CursorPosition()); }
void LeftButtonUp() { SendMouse(MOUSEEVENTF_LEFTUP, CursorPosition()); }

void ClickAt(POINT at) {
  MoveMouse(at);
  LeftButtonDown();
  LeftButtonUp();
}

void ClickThroughTheServerAt(POINT at) {
  MoveMouse(at);
  RunXdotool("click 1");
}

bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a limit of 0.
    // The unsigned subtraction stays right when the tick count wraps.
    if (condition()) return true;
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(10);
  }
}

std::string WindowText(HWND window) {
  // Starts empty, so a window that does not answer in time reads as an empty string. Longer text
  // is cut to 511 characters.
  char text[512] = "";
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &length);
  return text;
}

POINT CentreOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}
