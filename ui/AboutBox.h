// The about box: the splash picture over the host's window, closed by a click, Enter or Escape.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// Runs the modal box owned by the window of the record's platform data; always 0.
int16_t ShowAboutBox(const AboutRecord* record);
