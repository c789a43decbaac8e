// --dismiss-dialogs: a CBT hook on filterhost's own thread sees every message box as it is
// activated, prints its caption and text to stdout as  dialog: "CAPTION" "TEXT"  (carriage
// returns as \r, newlines as \n) and closes it, so that a plug-in's warnings never hang a run.
#pragma once

#include <cstdint>
#include <string>

void StartDialogDismissal();
void StopDialogDismissal();
int32_t DismissedDialogCount();

// The caption or text as printed: \r, \n, \t, quotes and backslashes escaped.
std::string EscapeDialogText(const std::string& text);
