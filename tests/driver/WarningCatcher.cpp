#include "WarningCatcher.h"

#include <windows.h>

namespace {

thread_local std::vector<CaughtWarning> caught;
thread_local HHOOK hook = nullptr;

std::string WindowText(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A message box is a dialog of class #32770: record it once it is initialised, then close it.
LRESULT CALLBACK CatchBoxes(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITDIALOG) {
    HWND box = message->hwnd;
    char className[64] = {};
    GetClassNameA(box, className, sizeof className);
    if (std::string(className) == "#32770") {
      // The text of a message box is its static control 0xFFFF.
      HWND textControl = GetDlgItem(box, 0xFFFF);
      caught.push_back({WindowText(box), textControl ? WindowText(textControl) : ""});
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

WarningCatcher::WarningCatcher() {
  caught.clear();
  hook = SetWindowsHookExA(WH_CALLWNDPROCRET, CatchBoxes, nullptr, GetCurrentThreadId());
  hook_ = hook;
}

WarningCatcher::~WarningCatcher() {
  if (hook_ != nullptr) UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
  hook = nullptr;
}

const std::vector<CaughtWarning>& WarningCatcher::warnings() const { return caught; }
