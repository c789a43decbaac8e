// Records and closes the message boxes that the code under test opens on this thread, so that a
// warning never waits for a user: a thread-local hook sees each box as it is initialised, which
// happens whether or not the box becomes the active window.
#pragma once

#include <string>
#include <vector>

struct CaughtWarning {
  std::string caption;
  std::string text;
};

class WarningCatcher {
 public:
  WarningCatcher();
  ~WarningCatcher();
  WarningCatcher(const WarningCatcher&) = delete;
  WarningCatcher& operator=(const WarningCatcher&) = delete;

  const std::vector<CaughtWarning>& warnings() const;

 private:
  void* hook_;
};
