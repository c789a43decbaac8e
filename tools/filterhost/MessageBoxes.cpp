#include "MessageBoxes.h"

namespace {

thread_local HHOOK hook = nullptr;
thread_local MessageBoxSeenProc seenProc = nullptr;
thread_local void* seenContext = nullptr;

// A message box is a dialog of class #32770 whose text is the static control 0xFFFF.
constexpr int kMessageBoxTextId = 0xFFFF;

std::string WindowText(HWND window) {
  char text[2048] = {};
  GetWindowTextA(window, text, int(sizeof text));
  return text;
}

LRESULT CALLBACK SeeMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITDIALOG) {
    HWND box = message->hwnd;
    char className[16] = {};
    GetClassNameA(box, className, int(sizeof className));
    HWND textControl = GetDlgItem(box, kMessageBoxTextId);
    if (std::string(className) == "#32770" && textControl != nullptr) {
      if (seenProc != nullptr) {
        seenProc(SeenMessageBox{WindowText(box), WindowText(textControl),
                                GetWindow(box, GW_OWNER)},
                 seenContext);
      }
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

void Record(const SeenMessageBox& box, void* boxes) {
  static_cast<std::vector<SeenMessageBox>*>(boxes)->push_back(box);
}

}  // namespace

bool StartClosingMessageBoxes(MessageBoxSeenProc seen, void* context) {
  StopClosingMessageBoxes();
  seenProc = seen;
  seenContext = context;
  hook = SetWindowsHookExA(WH_CALLWNDPROCRET, SeeMessageBoxes, nullptr, GetCurrentThreadId());
  return hook != nullptr;
}

void StopClosingMessageBoxes() {
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  hook = nullptr;
  seenProc = nullptr;
  seenContext = nullptr;
}

MessageBoxCatcher::MessageBoxCatcher() { StartClosingMessageBoxes(Record, &boxes_); }

MessageBoxCatcher::~MessageBoxCatcher() { StopClosingMessageBoxes(); }

bool WindowsCanOpen() {
  HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return false;
  DestroyWindow(window);
  return true;
}
