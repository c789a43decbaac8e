// Records and closes the message boxes that the calling thread opens, so that a test can assert on
// their caption and text without waiting for a user.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct CaughtMessageBox {
  std::string caption;
  std::string text;
  HWND owner;
};

struct MessageBoxCatcher {
  HHOOK hook = nullptr;
  std::vector<CaughtMessageBox> boxes;
};

// Installs a thread-local CBT hook; only one catcher is active at a time.
void StartCatchingMessageBoxes(MessageBoxCatcher& catcher);
void StopCatchingMessageBoxes(MessageBoxCatcher& catcher);

// False when no top-level window can be made (Wine without an X display): boxes cannot open then.
bool WindowsCanOpen();
