// --dismiss-dialogs: a CBT hook on filterhost's own thread sees every message box as it is
// activated, prints its caption and text to stdout as  dialog: "CAPTION" "TEXT"  (carriage
// returns as \r, newlines as \n) and closes it, so that a plug-in's warnings never hang a run.
// --confirm-dialogs: the same hook confirms every other dialog (the plug-in's own) with OK, as a
// user who accepts what the dialog shows, and prints  confirmed: "CAPTION".
#pragma once

#include <cstdint>
#include <string>

struct DialogHandling {
  bool dismissMessageBoxes;
  bool confirmOthers;
};
void StartDialogDismissal(DialogHandling handling);
void StopDialogDismissal();
int32_t DismissedDialogCount();

// The caption or text as printed: \r, \n, \t, quotes and backslashes escaped.
std::string EscapeDialogText(const std::string& text);
