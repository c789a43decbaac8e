// The selector sequence of a filter run: Parameters (unless repeating), Prepare, Start, Continue
// while anything is requested, and Finish, each only after the one before ended with 0, every
// result printed as it comes; and the whole sequence repeated in one process for --repeat-runs.
#pragma once

#include <cstdint>
#include <string>

#include "HostCallbacks.h"
#include "PiplChoice.h"
#include "RecordFill.h"

// "-128 (userCanceledErr)" and the like.
std::string DescribeResult(int32_t result);

// The sequence options.repeatRuns times, each on the source image and a record filled afresh
// from `setup`, with the parameters handle the runs before left (as a host repeating the filter
// keeps it). With more than one run, prints the growth of memory and of the suite's live handles
// from the end of the first run to the end of the last. Stops at the first failing run and
// returns its first non-zero result, with the step that gave it in failedStep.
int32_t RunSelectorSequence(PluginEntryProc entry, HostRun& run, const RecordSetup& setup,
                            const char** failedStep);
