// Message boxes seen and closed on the calling thread, so that a warning never waits for a user:
// filterhost's --dismiss-dialogs prints them, tests assert on them. A thread-local hook sees each
// box once it is initialised, which happens whether or not the box becomes the active window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct SeenMessageBox {
  std::string caption;
  std::string text;
  HWND owner;
  bool confirmed;  // not a message box but a dialog of the plug-in's own, confirmed with OK
};

using MessageBoxSeenProc = void (*)(const SeenMessageBox& box, void* context);

// Hands every message box of this thread to `seen`, then closes it with whichever of OK, Cancel
// and No it has. Message boxes are the dialogs whose text is the static 0xFFFF and that hold
// buttons and texts alone; with `confirmOthers` every other dialog (a plug-in's own, with its
// sliders, boxes and pictures) is handed over too and confirmed with OK, as by a user who accepts
// what it shows: once it is on the screen and it and all its controls have been painted, or 10
// seconds after it opened when that never happens. One hook at a time; false when it cannot be
// installed.
bool StartClosingMessageBoxes(MessageBoxSeenProc seen, void* context, bool confirmOthers = false);
void StopClosingMessageBoxes();

// Records the message boxes of this thread while it lives; with `confirmOthers` it also presses
// OK in the thread's other dialogs once they have been drawn.
class MessageBoxCatcher {
 public:
  explicit MessageBoxCatcher(bool confirmOthers = false);
  ~MessageBoxCatcher();
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  const std::vector<SeenMessageBox>& boxes() const { return boxes_; }

 private:
  std::vector<SeenMessageBox> boxes_;
};

// False when no top-level window can be made (Wine without an X display): boxes cannot open then.
bool WindowsCanOpen();
