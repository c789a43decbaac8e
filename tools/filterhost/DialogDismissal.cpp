/*
 * Prints one flushed line on stdout for each box that the message box hook reports, with line
 * breaks, tabs, quotes and backslashes escaped so that a long warning still takes a single line.
 * StartDialogDismissal hands the hook PrintMessageBox as its callback, and StopDialogDismissal
 * ends the closing.
 */
#include "DialogDismissal.h"

#include <cstdio>

#include "MessageBoxes.h"

namespace {

void PrintMessageBox(const SeenMessageBox& box, void*) {
  if (box.confirmed) {
    std::printf("confirmed: \"%s\"\n", EscapeDialogText(box.caption).c_str());
  } else {
    std::printf("dialog: \"%s\" \"%s\"\n", EscapeDialogText(box.caption).c_str(),
                EscapeDialogText(box.text).c_str());
  }
  // Flushed at once, so the line is already out if the plug-in hangs afterwards.
  std::fflush(stdout);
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
  // The hook closes message boxes in either case: confirming takes no one at the screen.
  (void)handling.dismissMessageBoxes;
  // A failure is only reported on stderr; the caller is not told and goes on.
  if (!StartClosingMessageBoxes(PrintMessageBox, nullptr, handling.confirmOthers)) {
    std::fprintf(stderr, "filterhost: cannot install the dialog hook\n");
  }
}

void StopDialogDismissal() { StopClosingMessageBoxes(); }
