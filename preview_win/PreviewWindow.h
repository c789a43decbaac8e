// The dialog's preview window: a child window in place of the dialog's placeholder control 5
// that shows the proxy, filtered or not, centred on mid grey and drawn through the host's
// displayPixels; and the operations by which the dialog starts, recomputes and draws it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "hostapi/HostInterface.h"

// The class "ProxyWindowClass" exists only while the dialog is open. Registration failures are
// not reported: the window then cannot be created and the dialog works without a preview.
int32_t RegisterPreviewClass();
void UnregisterPreviewClass();

// Acquires the proxy sized to the placeholder, filters it once and puts the window in the
// placeholder's place. Returns the acquisition's result, or 0 without a placeholder.
int16_t OpenPreview(FilterRecord* record, HWND dialog);
// Runs the engine over the proxy with the current settings, when there is a proxy.
void RecomputeProxy(FilterRecord* record);
// Recomputes, then lets the next WM_PAINT draw the result; returns 0.
int32_t RefreshPreview(FilterRecord* record, HWND dialog);
// Draws at once through a device context of the window; the caller has recomputed.
void DrawPreviewNow(FilterRecord* record, HWND dialog);

// 1: the filtered proxy is shown; 0: the unfiltered one. Starts at 1.
int32_t PreviewFlag();
void SetPreviewFlag(int32_t flag);
