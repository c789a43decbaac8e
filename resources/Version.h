// The plug-in's version, for the version resource and for code that shows it.
#pragma once

#define HUSHGRAIN_VERSION_MAJOR 1
#define HUSHGRAIN_VERSION_MINOR 0
#define HUSHGRAIN_VERSION_PATCH 0
#define HUSHGRAIN_VERSION_STRING "1.0.0"
