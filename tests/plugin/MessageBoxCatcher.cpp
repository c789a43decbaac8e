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

// Recorded once the box is initialised (its text is set in WM_INITDIALOG, which may come after
// the box is first activated), then closed.
LRESULT CALLBACK CatchMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITDIALOG && activeCatcher != nullptr) {
    HWND window = message->hwnd;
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
  catcher.hook = SetWindowsHookExA(WH_CALLWNDPROCRET, CatchMessageBox, nullptr, GetCurrentThreadId());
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
