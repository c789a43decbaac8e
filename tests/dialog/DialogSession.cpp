/*
 * Runs calls into the loaded module on the thread that opened the session, while a second thread
 * works the dialogs those calls bring up. The two threads meet in three places: a flag set when
 * the call returns, a message to the owner window that carries a function to run, and the list of
 * the opening thread's visible dialogs. Open must come first, on the thread that later makes the
 * calls, since it records that thread and creates the owner window there. Separately, the module's
 * sound imports can be patched to bump counters that are read through ModuleSounds.
 */
#include "DialogSession.h"

#include <cstdio>

#include "UserInput.h"

namespace {

constexpr char kOwnerClass[] = "HushgrainTestHost";
constexpr UINT kRunOnHost = WM_APP + 1;

// lParam is a pointer to the sender's std::function. It stays valid because OnHost uses
// SendMessageA, which blocks until this procedure returns.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunOnHost) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Points into the stack frame of DialogSession::Run, which outlives the driver because Run waits
// for the thread to end.
struct DriverStart {
  const std::function<void()>* drive;
  const DialogSession* session;
  volatile LONG* callDone;
};

DWORD WINAPI DriverThread(void* parameter) {
  const DriverStart& start = *static_cast<DriverStart*>(parameter);
  (*start.drive)();
  // The call ends by itself when the scenario closed its dialogs; give it time to.
  if (WaitFor([&] { return InterlockedCompareExchange(start.callDone, 0, 0) != 0; }, 5000)) return 0;
  // Whatever the scenario left open is cancelled: modifier keys up, then command 2 without a
  // control, which every dialog of the module and of the system takes as Cancel.
  for (WORD key : {VK_MENU, VK_SHIFT, VK_CONTROL}) KeyUp(key);
  LeftButtonUp();
  // Repeats the cancel at each poll, since closing one dialog can leave another still open behind
  // it. Posting keeps this thread from blocking on a dialog that is slow to answer.
  WaitFor([&] {
    if (InterlockedCompareExchange(start.callDone, 0, 0) != 0) return true;
    for (HWND dialog : start.session->OpenDialogs()) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return false;
  }, 20000);
  return 0;
}

// A longer class name is cut to 15 characters, which still cannot equal the six of the dialog
// class. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  char name[16] = "";
  GetClassNameA(window, name, int(sizeof(name)));
  if (IsWindowVisible(window) && lstrcmpA(name, "#32770") == 0) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

}  // namespace

bool DialogSession::Open() {
  module = LoadLibraryA(HUSHGRAIN_MODULE_PATH);
  if (module == nullptr) {
    std::fprintf(stderr, "%s does not load\n", HUSHGRAIN_MODULE_PATH);
    return false;
  }
  entry = reinterpret_cast<EntryPoint>(
      reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = OwnerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kOwnerClass;
  windowClass.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  owner = CreateWindowExA(0, kOwnerClass, "Host", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr,
                          nullptr, windowClass.hInstance, nullptr);
  hostThread = GetCurrentThreadId();
  return entry != nullptr && owner != nullptr;
}

void DialogSession::Close() {
  if (owner != nullptr) DestroyWindow(owner);
  owner = nullptr;
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
}

int16_t DialogSession::Call(int16_t selector, void* record) {
  // A module that never writes its result yields this non-zero value, so it cannot pass for
  // success.
  int16_t result = 0x5A5A;
  entry(selector, record, nullptr, &result);
  return result;
}

void DialogSession::Run(const std::function<void()>& call, const std::function<void()>& drive) {
  volatile LONG callDone = 0;
  DriverStart start{&drive, this, &callDone};
  HANDLE driver = CreateThread(nullptr, 0, DriverThread, &start, 0, nullptr);
  call();
  InterlockedExchange(&callDone, 1);
  // Messages still come for the owner while the driver finishes.
  while (WaitForSingleObject(driver, 0) == WAIT_TIMEOUT) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    // Wakes when the driver ends, when a message arrives, or after 100 ms. A plain wait on the
    // thread would deadlock with a driver that is inside OnHost, whose message needs this thread
    // to dispatch it.
    MsgWaitForMultipleObjects(1, &driver, FALSE, 100, QS_ALLINPUT);
  }
  CloseHandle(driver);
}

void DialogSession::OnHost(const std::function<void()>& work) const {
  SendMessageA(owner, kRunOnHost, 0, reinterpret_cast<LPARAM>(&work));
}

std::vector<HWND> DialogSession::OpenDialogs() const {
  std::vector<HWND> dialogs;
  EnumThreadWindows(hostThread, CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

HWND DialogSession::WaitForDialog(const std::function<bool(HWND)>& accept) const {
  HWND found = nullptr;
  WaitFor([&] {
    for (HWND dialog : OpenDialogs()) {
      // With several matches the last one enumerated wins; without a predicate any visible dialog
      // will do.
      if (!accept || accept(dialog)) found = dialog;
    }
    return found != nullptr;
  });
  return found;
}

namespace {

SoundCounts sounds{};

BOOL WINAPI CountMessageBeep(UINT type) {
  InterlockedIncrement(&sounds.messageBeeps);
  InterlockedExchange(&sounds.lastMessageBeep, LONG(type));
  return TRUE;
}

BOOL WINAPI CountBeep(DWORD frequency, DWORD duration) {
  // The details are stored before the count goes up, so a thread that waits for the count then
  // reads this call's frequency and duration.
  InterlockedExchange(&sounds.lastFrequency, LONG(frequency));
  InterlockedExchange(&sounds.lastDuration, LONG(duration));
  InterlockedIncrement(&sounds.beeps);
  return TRUE;
}

// Points the import address table entry of `function` from `library` at `replacement`.
bool RedirectImport(HMODULE module, const char* library, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    // The two tables run in parallel: the name at one index belongs to the address slot at the
    // same index, so both pointers advance together.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(name->Name), function) != 0) continue;
      DWORD protection = 0;
      // The slot may lie in a read-only page, so it is made writable for the store and then given
      // its former protection back.
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      return true;
    }
  }
  return false;
}

}  // namespace

SoundCounts& ModuleSounds() { return sounds; }

bool CountModuleSounds(HMODULE module) {
  // Both redirects run before the results are combined, so a missing MessageBeep import does not
  // keep Beep from being redirected.
  const bool messageBeep = RedirectImport(module, "user32.dll", "MessageBeep",
                                          reinterpret_cast<void*>(CountMessageBeep));
  const bool beep =
      RedirectImport(module, "kernel32.dll", "Beep", reinterpret_cast<void*>(CountBeep));
  return messageBeep && beep;
}
