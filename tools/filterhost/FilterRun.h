// `filterhost run`: the selector sequence of a filter run, the FilterRecord as a host fills it,
// and the host callbacks the plug-in calls back into.
#pragma once

#include <cstdint>
#include <string>

#include "HostOptions.h"

// Runs the command; returns the process exit status: 0 when every step ended with 0 and the
// output was written, 1 when the plug-in returned an error (or a host request failed), 2 for a
// file, module or command-line error.
int RunFilterCommand(const HostOptions& options);

// `filterhost info`: prints every PiPL of the module; 0, or 2 when there is none or one is
// malformed.
int InfoCommand(const HostOptions& options);

// `filterhost about`: the About selector, through the entry point of filterhost's own machine,
// with filterhost's window as the owner; 0, or 2 when the module does not load or has no entry
// point.
int AboutCommand(const HostOptions& options);

// "-128 (userCanceledErr)" and the like.
std::string DescribeResult(int32_t result);
