// What the batch tells its user: a progress bar on a terminal (per file and in all), a message on
// stderr for every file that fails, and with --json one line per file on stdout.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "batch/BatchImage.h"

struct BatchJob;
struct FileOutcome;

struct FileProgress {
  enum Stage : int32_t { waiting, reading, filtering, writing };
  std::atomic<int32_t> stage{waiting};
  std::atomic<int32_t> height{0};
  std::atomic<int64_t> rowsDone{0};
  std::string name;  // the input's file name, for the bar
};

class Reporter {
 public:
  Reporter(bool progressBar, bool json, bool messages,
           std::function<void(const FileOutcome&)> onOutcome, int32_t files);

  void Started(FileProgress* file, const std::string& input);
  void Failed(FileProgress* file, const BatchJob& job, const std::string& message);
  void Done(FileProgress* file, const BatchJob& job, const char* format, const ImageShape& shape,
            double seconds);

  // Draws the bar once, before any file can end, when the run shows one.
  void Begin();
  // Redraws the bar ten times a second until Finish.
  void DrawUntilDone();
  void Finish();

 private:
  void Remove(FileProgress* file);
  void Report(const FileOutcome& outcome);
  void ClearBar();
  void DrawBar();

  const bool progressBar_;
  const bool json_;
  const bool messages_;
  const std::function<void(const FileOutcome&)> onOutcome_;
  const int32_t files_;
  std::mutex mutex_;
  std::condition_variable finishedSignal_;
  bool finished_ = false;
  bool barShown_ = false;
  int32_t ended_ = 0;
  std::vector<FileProgress*> active_;
};

// A string as a JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// A message on one line: a line break as \n, other control characters as \xHH.
std::string OneLine(const std::string& text);
