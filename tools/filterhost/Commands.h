// filterhost's commands: info (the module's PiPLs), about (the About selector) and run (a filter
// run on an image file), and the answers to --help and --version. Each returns the process exit
// status: 0 success; 1 the plug-in, or a request it made, failed; 2 a file, module or
// command-line error. A crash ends the process with status 3.
#pragma once

#include "HostOptions.h"

// The command options.command names: help (the usage on stdout), version, info, about or run.
int RunCommand(const HostOptions& options);

// Prints every PiPL of the module; 2 when there is none or one is malformed.
int InfoCommand(const HostOptions& options);

// The About selector, through the entry point of filterhost's own machine, with filterhost's
// window as the owner; 2 when the module does not load or has no entry point.
int AboutCommand(const HostOptions& options);

// Reads the input, runs the selector sequence and, when every step ended with 0, writes the
// output; then saves the parameters and the display capture as asked, and reports the handles
// left undisposed.
int RunFilterCommand(const HostOptions& options);
