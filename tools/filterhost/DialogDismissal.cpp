#include "DialogDismissal.h"

#include <windows.h>

#include <cstdio>

namespace {

HHOOK g_hook = nullptr;
int32_t g_dismissed = 0;

// Message boxes are dialogs whose text is the static control 0xFFFF.
constexpr int kMessageBoxTextId = 0xFFFF;

std::string WindowText(HWND window) {
  char text[2048] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    HWND textControl = GetDlgItem(window, kMessageBoxTextId);
    if (std::string(className) == "#32770" && textControl) {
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

void StartDialogDismissal() {
  if (!g_hook) g_hook = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
  if (!g_hook) std::fprintf(stderr, "filterhost: cannot install the dialog hook\n");
}

void StopDialogDismissal() {
  if (g_hook) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
}

int32_t DismissedDialogCount() { return g_dismissed; }
