// The batch: every file read, filtered in bands on all threads and written (PNG compressed in
// pieces on all threads too), several files at once when there are many. The tasks of a file
// already read go before files not yet started, so that the files in progress finish first and
// few are held in memory at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParameterRecord.h"
#include "batch/ImageFiles.h"

struct BatchJob {
  std::string input;
  std::string output;
  FileFormat outputFormat = FileFormat::unknown;  // unknown: the input's format
  std::string problem;                            // set: the job fails with this message
};

struct BatchOptions {
  FilterSettings settings = {{4, 20, 0, 0}};
  int32_t threads = 1;
  int32_t bandRows = 0;  // 0: the height shared among the threads
  bool overwrite = false;
  bool json = false;
  bool progressBar = false;
  EncodeOptions encode;
  bool tiffCompressionGiven = false;  // otherwise a TIFF input's own compression is kept
};

// Runs every job; returns how many failed. Messages go to stderr, JSON lines to stdout.
int32_t RunBatch(const std::vector<BatchJob>& jobs, const BatchOptions& options);
