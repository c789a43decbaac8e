#include "MessageBoxes.h"

namespace {

thread_local HHOOK hook = nullptr;
thread_local MessageBoxSeenProc seenProc = nullptr;
thread_local void* seenContext = nullptr;
thread_local bool confirmingOthers = false;

// A message box is a dialog of class #32770 whose text is the static control 0xFFFF, made of
// buttons and texts (and its icon) alone.
constexpr int kMessageBoxTextId = 0xFFFF;

BOOL CALLBACK FindOtherControl(HWND child, LPARAM found) {
  char className[16] = {};
  GetClassNameA(child, className, int(sizeof className));
  const bool button = lstrcmpiA(className, "Button") == 0;
  const bool text = lstrcmpiA(className, "Static") == 0 &&
                    (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP;
  if (button || text) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

bool HoldsOnlyButtonsAndTexts(HWND dialog) {
  bool other = false;
  EnumChildWindows(dialog, FindOtherControl, reinterpret_cast<LPARAM>(&other));
  return !other;
}

std::string WindowText(HWND window) {
  char text[2048] = {};
  GetWindowTextA(window, text, int(sizeof text));
  return text;
}

// A dialog to confirm is looked at every kDrawnPollMs until it has been drawn; one that is never
// shown, or never finishes painting, is confirmed after kConfirmFallbackMs all the same.
constexpr UINT_PTR kDrawnTimer = 0x4F4B;
constexpr UINT_PTR kFallbackTimer = 0x4F4C;
constexpr UINT kDrawnPollMs = 20;
constexpr UINT kConfirmFallbackMs = 10000;

BOOL CALLBACK FindUnpainted(HWND child, LPARAM found) {
  if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

// On the screen, with nothing of it or of its controls left to paint: every paint message, which
// comes before any timer's, has been handled, a preview drawn in its window's paint included.
bool Drawn(HWND dialog) {
  if (!IsWindowVisible(dialog) || GetUpdateRect(dialog, nullptr, FALSE)) return false;
  bool unpainted = false;
  EnumChildWindows(dialog, FindUnpainted, reinterpret_cast<LPARAM>(&unpainted));
  return !unpainted;
}

void CALLBACK PressOkOnceDrawn(HWND dialog, UINT, UINT_PTR timer, DWORD) {
  if (timer == kDrawnTimer && !Drawn(dialog)) return;
  KillTimer(dialog, kDrawnTimer);
  KillTimer(dialog, kFallbackTimer);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

LRESULT CALLBACK SeeMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITDIALOG) {
    HWND box = message->hwnd;
    char className[16] = {};
    GetClassNameA(box, className, int(sizeof className));
    HWND textControl = GetDlgItem(box, kMessageBoxTextId);
    const bool dialog = std::string(className) == "#32770";
    if (dialog && textControl != nullptr && HoldsOnlyButtonsAndTexts(box)) {
      if (seenProc != nullptr) {
        seenProc(SeenMessageBox{WindowText(box), WindowText(textControl), GetWindow(box, GW_OWNER),
                                false},
                 seenContext);
      }
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    } else if (dialog && confirmingOthers) {
      if (seenProc != nullptr) {
        seenProc(SeenMessageBox{WindowText(box), "", GetWindow(box, GW_OWNER), true}, seenContext);
      }
      // OK once the dialog has been drawn, its preview included, as by a person who accepts what
      // it shows. A timer that is due at once is not enough: a dialog box is shown only when its
      // queue first runs empty, and a thread busy until then would find the timer first.
      SetTimer(box, kDrawnTimer, kDrawnPollMs, PressOkOnceDrawn);
      SetTimer(box, kFallbackTimer, kConfirmFallbackMs, PressOkOnceDrawn);
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

void Record(const SeenMessageBox& box, void* boxes) {
  if (!box.confirmed) static_cast<std::vector<SeenMessageBox>*>(boxes)->push_back(box);
}

}  // namespace

bool StartClosingMessageBoxes(MessageBoxSeenProc seen, void* context, bool confirmOthers) {
  StopClosingMessageBoxes();
  seenProc = seen;
  seenContext = context;
  confirmingOthers = confirmOthers;
  hook = SetWindowsHookExA(WH_CALLWNDPROCRET, SeeMessageBoxes, nullptr, GetCurrentThreadId());
  return hook != nullptr;
}

void StopClosingMessageBoxes() {
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  hook = nullptr;
  seenProc = nullptr;
  seenContext = nullptr;
  confirmingOthers = false;
}

MessageBoxCatcher::MessageBoxCatcher(bool confirmOthers) {
  StartClosingMessageBoxes(Record, &boxes_, confirmOthers);
}

MessageBoxCatcher::~MessageBoxCatcher() { StopClosingMessageBoxes(); }

bool WindowsCanOpen() {
  HWND window = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return false;
  DestroyWindow(window);
  return true;
}
