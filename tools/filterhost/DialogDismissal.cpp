#include "DialogDismissal.h"

#include <windows.h>

#include <cstdio>

namespace {

HHOOK g_hook = nullptr;
DialogHandling g_handling = {};
int32_t g_dismissed = 0;

// Message boxes are dialogs whose text is the static control 0xFFFF, made of buttons and texts
// alone; a plug-in's own dialogs (with sliders, edit boxes, pictures) are left to their user.
constexpr int kMessageBoxTextId = 0xFFFF;

BOOL CALLBACK FindOtherControl(HWND child, LPARAM found) {
  char className[16] = {};
  GetClassNameA(child, className, sizeof className);
  const bool button = lstrcmpiA(className, "Button") == 0;
  const bool text = lstrcmpiA(className, "Static") == 0 &&
                    (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP;
  if (!button && !text) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

bool IsMessageBox(HWND window) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::string(className) != "#32770" || !GetDlgItem(window, kMessageBoxTextId)) return false;
  bool other = false;
  EnumChildWindows(window, FindOtherControl, reinterpret_cast<LPARAM>(&other));
  return !other;
}

std::string WindowText(HWND window) {
  char text[2048] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    HWND textControl = GetDlgItem(window, kMessageBoxTextId);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    const bool dialog = std::string(className) == "#32770";
    if (dialog && g_handling.confirmOthers && !IsMessageBox(window)) {
      std::printf("confirmed: \"%s\"\n", EscapeDialogText(WindowText(window)).c_str());
      std::fflush(stdout);
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    } else if (g_handling.dismissMessageBoxes && IsMessageBox(window)) {
      ++g_dismissed;
      std::printf("dialog: \"%s\" \"%s\"\n", EscapeDialogText(WindowText(window)).c_str(),
                  EscapeDialogText(WindowText(textControl)).c_str());
      std::fflush(stdout);
      // Whichever button the box has: OK first, then Cancel, then No.
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

}  // namespace

std::string EscapeDialogText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

void StartDialogDismissal(DialogHandling handling) {
  g_handling = handling;
  if (!g_hook) g_hook = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
  if (!g_hook) std::fprintf(stderr, "filterhost: cannot install the dialog hook\n");
}

void StopDialogDismissal() {
  if (g_hook) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
}

int32_t DismissedDialogCount() { return g_dismissed; }
