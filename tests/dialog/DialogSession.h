// Runs the built module's selectors in this thread, as a host does, while a second thread drives
// the dialogs they open with real input and reads their state back; and a window of the host's
// own, the dialogs' owner, through which the driver runs code in the host's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "../driver/FakeHost.h"
#include "hostapi/HostInterface.h"

using EntryPoint = void(HOST_CALLBACK*)(int16_t selector, void* record, intptr_t* data,
                                        int16_t* result);

struct DialogSession {
  HMODULE module = nullptr;
  EntryPoint entry = nullptr;
  HWND owner = nullptr;  // a top-level window of this thread: the host's main window
  DWORD hostThread = 0;

  // Loads the module; false (with a message) when it or the owner window is not there.
  bool Open();
  void Close();

  int16_t Call(int16_t selector, void* record);

  // Runs `call` in this thread and `drive` in a driver thread. When the driver is done and a
  // dialog of this thread is still open, it is cancelled, so that a failed scenario ends.
  void Run(const std::function<void()>& call, const std::function<void()>& drive);

  // Runs `work` in the host's thread, between two of its messages, and waits for it.
  void OnHost(const std::function<void()>& work) const;

  // The visible dialog windows (class #32770) of the host's thread.
  std::vector<HWND> OpenDialogs() const;
  // Waits for a dialog that `accept` takes; null after the time limit.
  HWND WaitForDialog(const std::function<bool(HWND)>& accept = nullptr) const;
};

// Counts the sounds the module asks for: its imports of MessageBeep and Beep are pointed at
// counters of ours (the sounds themselves are not played).
struct SoundCounts {
  volatile LONG messageBeeps;  // MessageBeep calls, the last type in lastMessageBeep
  volatile LONG lastMessageBeep;
  volatile LONG beeps;  // Beep calls, the last frequency and duration below
  volatile LONG lastFrequency;
  volatile LONG lastDuration;
};
SoundCounts& ModuleSounds();
// Redirects the module's sound imports to the counters; false when they are not found.
bool CountModuleSounds(HMODULE module);
