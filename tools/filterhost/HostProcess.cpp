/*
 * Prepares filterhost's process for a plug-in: a last-resort exception filter, common controls
 * bound at run time, and a plain top-level window. The window travels as void*, so the interface
 * needs no Windows types. Missing controls bring only a note on stderr, and a missing window a
 * null result.
 */
#include "HostProcess.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <cstdio>

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  // Brings out what the run has already printed ahead of the report.
  std::fflush(stdout);
  std::fprintf(stderr, "\nfilterhost: the run crashed: exception 0x%08lX at %p\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  // Does not return; the line below only satisfies the signature.
  ExitProcess(3);
  return EXCEPTION_EXECUTE_HANDLER;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void InstallCrashReport() { SetUnhandledExceptionFilter(ReportCrash); }

// The library is loaded only here, so that with --no-common-controls filterhost never has it in
// the process.
void RegisterCommonControls(const HostOptions& options) {
  if (options.noCommonControls) return;
  using InitProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE library = LoadLibraryA("comctl32.dll");
  // A failed load and a missing entry point both end as null, handled together below.
  auto init = library ? reinterpret_cast<InitProc>(reinterpret_cast<void*>(
                            GetProcAddress(library, "InitCommonControlsEx")))
                      : nullptr;
  const INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  if (init == nullptr || !init(&controls))
    std::fprintf(stderr, "filterhost: note: the common controls could not be registered\n");
}

void* CreateHostWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "filterhost";
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // The result is not needed: on a second call the class already exists and serves again.
  RegisterClassA(&windowClass);
  HWND window =
      CreateWindowExA(0, "filterhost", "filterhost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

void SizeAsDocumentWindow(void* window) {
  // SWP_NOZORDER makes the null insert-after window ignored.
  SetWindowPos(static_cast<HWND>(window), nullptr, 40, 40, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
}
