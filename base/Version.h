// The version of the plug-in and the tools: the modules' version resource, every tool's --version
// and the project (CMakeLists.txt reads it from here).
#pragma once

#define HUSHGRAIN_VERSION_MAJOR 1
#define HUSHGRAIN_VERSION_MINOR 0
#define HUSHGRAIN_VERSION_PATCH 0
#define HUSHGRAIN_VERSION_STRING "1.0.0"
