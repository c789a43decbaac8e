// --dismiss-dialogs: every message box on filterhost's own thread is printed to stdout as
//   dialog: "CAPTION" "TEXT"
// (carriage returns as \r, newlines as \n) and closed, so that a plug-in's warnings never hang a
// run. --confirm-dialogs: every other dialog (the plug-in's own) is printed as it opens,
//   confirmed: "CAPTION"
// and confirmed with OK once it has been drawn.
#pragma once

#include <string>

struct DialogHandling {
  bool dismissMessageBoxes;
  bool confirmOthers;
};
void StartDialogDismissal(DialogHandling handling);
void StopDialogDismissal();

// The caption or text as printed: \r, \n, \t, quotes and backslashes escaped.
std::string EscapeDialogText(const std::string& text);
