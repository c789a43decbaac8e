// The preview image of the dialog: a reduced copy of the whole filter area (the proxy), fetched
// from the host once when the dialog opens, resampled to the exact preview size in a buffer of
// its own with the engine's input margins around it. While it is in place the record points at
// it, so that PrepareFilter (with outRect) and FilterPreviewRect run on it as on a strip.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"
#include "host/PluginState.h"

// The proxy's state (ProxyState) is part of the plug-in's process-wide state.
ProxyState& PluginProxyState();

// Fits the proxy to the preview area (only its width and height count), asks the host for the
// filter area at the proxy's integral rate (a host without sampling row by row at full
// resolution, every rate-th pixel kept), resamples that copy into the proxy buffer and points the
// record at it: inData, inRect (the padded rectangle), inRowBytes, outRect (the proxy rectangle),
// depth 8, and outData and outRowBytes naming the plug-in's own buffer for the filtered proxy,
// which starts as a copy of the proxy. The host is asked for no output at all, so that nothing
// the preview writes can reach the image. Returns 0, memFullErr or memPCErr for a buffer, the
// host's advanceState code, errPlugInHostInsufficient when the host delivered other than it was
// asked, or paramErr when the filter area or the preview area is empty (no proxy). Whatever it
// returns, ReleaseProxy puts the record back.
int16_t AcquireProxy(FilterRecord* record, const Rect& previewArea);

// Frees the proxy and restores the record to its latest snapshot: as the host left it after the
// fetch when that succeeded, else as it was before AcquireProxy. Safe to call in any state.
void ReleaseProxy(FilterRecord* record);
