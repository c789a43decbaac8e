// The batch: every file read, filtered in bands on all threads and written (PNG compressed in
// pieces on all threads too), several files at once when there are many. The tasks of a file
// already read go before files not yet started, so that the files in progress finish first and
// few are held in memory at a time.
#pragma once

#include <cstdint>
#include <functional>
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

// How a job ended: what its --json line says.
struct FileOutcome {
  std::string input;
  std::string output;
  bool done = false;
  std::string error;        // when failed: the message, a file's name first
  const char* format = "";  // when done: the output's format, its shape and the time taken
  ImageShape shape;
  double seconds = 0;
};

// The --json line of a job's outcome, without the line end.
std::string JsonLine(const FileOutcome& outcome);

struct BatchOptions {
  FilterSettings settings = {{4, 20, 0, 0}};
  int32_t threads = 1;
  int32_t bandRows = 0;  // 0: the height shared among the threads
  bool overwrite = false;
  bool json = false;
  bool progressBar = false;
  bool messages = true;  // a line on stderr for each file that fails
  // Told each job's outcome as it ends, one job at a time.
  std::function<void(const FileOutcome&)> onOutcome;
  EncodeOptions encode;
  bool tiffCompressionGiven = false;  // otherwise a TIFF input's own compression is kept
};

// Replaces each folder among the inputs by its PNG, TIFF and JPEG files (by their names'
// extensions, in name order, hidden files and sub-folders left out); folderGiven tells whether
// there was one. False, with the message, for a folder that cannot be read or has no such file.
bool ExpandFolders(std::vector<std::string>* inputs, bool* folderGiven, std::string* error);

// The jobs for the inputs (folders expanded) and the output: with one input file, no folder among
// the inputs and an output that is neither a folder nor ends in '/', the output is the file and
// its name gives the format; otherwise it is a folder, made when missing, that receives every file
// under its own name (with folderFormat's extension when that is given). A job whose name another
// one took already fails with that problem.
enum class JobPlan { planned, usageError, folderError };
JobPlan PlanJobs(const std::vector<std::string>& inputs, bool folderGiven, std::string output,
                 FileFormat folderFormat, std::vector<BatchJob>* jobs, std::string* error);

// Runs every job; returns how many failed. Messages go to stderr, JSON lines to stdout.
int32_t RunBatch(const std::vector<BatchJob>& jobs, const BatchOptions& options);
