#include "MessageBoxCatcher.h"

namespace {

MessageBoxCatcher* activeCatcher = nullptr;

// The static control that carries a message box's text.
constexpr int kMessageTextId = 0xFFFF;

std::string WindowText(HWND window) {
  char text[1024] = "";
  if (window != nullptr) GetWindowTextA(window, text, int(sizeof(text)));
  return text;
}

LRESULT CALLBACK CatchMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && activeCatcher != nullptr) {
    HWND window = reinterpret_cast<HWND>(wParam);
    char className[64] = "";
    GetClassNameA(window, className, int(sizeof(className)));
    if (std::string(className) == "#32770") {
      activeCatcher->boxes.push_back(
          CaughtMessageBox{WindowText(window), WindowText(GetDlgItem(window, kMessageTextId)),
                           GetWindow(window, GW_OWNER)});
      PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void StartCatchingMessageBoxes(MessageBoxCatcher& catcher) {
  activeCatcher = &catcher;
  catcher.boxes.clear();
  catcher.hook = SetWindowsHookExA(WH_CBT, CatchMessageBox, nullptr, GetCurrentThreadId());
}

void StopCatchingMessageBoxes(MessageBoxCatcher& catcher) {
  if (catcher.hook != nullptr) UnhookWindowsHookEx(catcher.hook);
  catcher.hook = nullptr;
  activeCatcher = nullptr;
}

bool WindowsCanOpen() {
  HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return false;
  DestroyWindow(window);
  return true;
}
