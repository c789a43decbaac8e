/*
 * Reports the fate of each file in a run as a live bar on stderr, messages on stderr and JSON
 * lines on stdout. Started, Done and Failed edit the list of active files under mutex_, and
 * DrawUntilDone takes the same mutex to redraw the bar from that list, reading the progress
 * counters as atomics. A message or JSON line first wipes the bar, which the next redraw brings
 * back. Remove, Report, ClearBar and DrawBar take no lock themselves: the caller must hold mutex_.
 */
#include "batch/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "batch/BatchRun.h"

namespace {

int32_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length of the well-formed UTF-8 sequence at text[i] (no overlong forms, surrogates or
// code points past U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8Length(const std::string& text, size_t i) {
  // Past the end this yields 0, which lies in no continuation range, so a sequence cut off by the
  // end of the text fails without further bounds checks.
  const auto byte = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
  const uint8_t lead = byte(0);
  const auto follows = [&](size_t k, uint8_t low, uint8_t high) {
    return byte(k) >= low && byte(k) <= high;
  };
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return follows(1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // After e0 a second byte below a0 would be overlong; after ed one above 9f would be a
    // surrogate: ed a0 80 would give U+D800 and returns 0.
    const uint8_t low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    return follows(1, low, high) && follows(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // f0 90 starts at U+10000 and f4 8f ends at U+10FFFF, hence the two narrowed limits.
    const uint8_t low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    return follows(1, low, high) && follows(2, 0x80, 0xbf) && follows(3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string out;
  // Taken as unsigned, bytes from 0x80 up miss the control test, so UTF-8 passes through
  // unchanged.
  for (const unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = uint8_t(text[i]);
    if (c >= 0x80) {
      // JSON is UTF-8: a byte that does not begin a well-formed sequence becomes U+FFFD.
      const size_t length = Utf8Length(text, i);
      // Only the one byte is consumed, so e2 82 41 becomes two U+FFFD and then A.
      if (length == 0) {
        out += "\\ufffd";
      } else {
        out.append(text, i, length);
        // The loop's own ++i steps over the sequence's last byte.
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonLine(const FileOutcome& outcome) {
  std::string line =
      "{\"input\":" + JsonString(outcome.input) + ",\"output\":" + JsonString(outcome.output);
  if (!outcome.done) {
    return line + ",\"status\":\"failed\",\"error\":" + JsonString(outcome.error) + "}";
  }
  char figures[160];
  // The format goes in unescaped, so it must be text that needs no JSON escaping.
  std::snprintf(figures, sizeof figures,
                ",\"status\":\"done\",\"format\":\"%s\",\"width\":%d,\"height\":%d,"
                "\"channels\":%d,\"depth\":%d,\"seconds\":%.3f}",
                outcome.format, int(outcome.shape.width), int(outcome.shape.height),
                int(outcome.shape.channels), int(outcome.shape.depth), outcome.seconds);
  return line + figures;
}

Reporter::Reporter(bool progressBar, bool json, bool messages,
                   std::function<void(const FileOutcome&)> onOutcome, int32_t files)
    : progressBar_(progressBar),
      json_(json),
      messages_(messages),
      onOutcome_(std::move(onOutcome)),
      files_(files) {}

void Reporter::Started(FileProgress* file, const std::string& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The name is set under the lock because DrawBar reads it. The pointer is kept, not owned: the
  // file must stay alive until Done or Failed removes it.
  file->name = BaseName(input);
  active_.push_back(file);
}

void Reporter::Remove(FileProgress* file) {
  active_.erase(std::remove(active_.begin(), active_.end(), file), active_.end());
  // Failed files count too, so the bar still fills when some fail.
  ++ended_;
}

void Reporter::Report(const FileOutcome& outcome) {
  if (json_) {
    ClearBar();
    std::printf("%s\n", JsonLine(outcome).c_str());
    std::fflush(stdout);
  }
  // Runs with mutex_ held: outcomes arrive one at a time, and the callback must not call back into
  // this Reporter.
  if (onOutcome_) onOutcome_(outcome);
}

void Reporter::Failed(FileProgress* file, const BatchJob& job, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  Remove(file);
  if (messages_) {
    ClearBar();
    std::fprintf(stderr, "hushgrain: %s\n", OneLine(message).c_str());
  }
  FileOutcome outcome;
  outcome.input = job.input;
  outcome.output = job.output;
  outcome.error = message;
  Report(outcome);
}

void Reporter::Done(FileProgress* file, const BatchJob& job, const char* format,
                    const ImageShape& shape, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Remove(file);
  FileOutcome outcome;
  outcome.input = job.input;
  outcome.output = job.output;
  outcome.done = true;
  outcome.format = format;
  outcome.shape = shape;
  outcome.seconds = seconds;
  Report(outcome);
}

void Reporter::ClearBar() {
  if (barShown_) std::fputs("\r\033[K", stderr);
  barShown_ = false;
}

void Reporter::DrawBar() {
  const int32_t width = TerminalWidth();
  // In units of files: with 2 of 4 ended, one writing (0.9) and one half filtered (0.2 + 0.35),
  // done is 3.45 and a bar of 40 gets 34 marks.
  double done = ended_;
  std::string files;
  for (const FileProgress* file : active_) {
    std::string state;
    switch (file->stage.load()) {
      case FileProgress::waiting: state = "waiting"; break;
      case FileProgress::reading: state = "reading"; break;
      case FileProgress::writing: state = "writing"; done += 0.9; break;
      case FileProgress::filtering: {
        // At least 1, so that a height still at 0 does not divide by zero.
        const int32_t height = std::max(1, file->height.load());
        const double part = std::min(1.0, double(file->rowsDone.load()) / height);
        done += 0.2 + 0.7 * part;
        state = std::to_string(int(part * 100)) + "%";
        break;
      }
    }
    files += "  " + file->name + " " + state;
  }
  const int32_t barWidth = std::max(10, std::min(40, width / 3));
  // Must not exceed barWidth, or the count of spaces below would wrap to a huge size. An active
  // file adds at most 0.9, so this holds while ended and active files together number no more than
  // files_.
  const int32_t filled = int32_t(barWidth * done / std::max(1, files_));
  std::string line = "[" + std::string(size_t(filled), '#') +
                     std::string(size_t(barWidth - filled), ' ') + "] " +
                     std::to_string(ended_) + "/" + std::to_string(files_) + files;
  // One column short of the width, so that the line does not wrap: \r returns only to the start of
  // the current row.
  if (int32_t(line.size()) >= width) line.resize(size_t(width - 1));
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  barShown_ = true;
}

void Reporter::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progressBar_) DrawBar();
}

// Draws whatever progressBar_ says, so it is for runs that show a bar.
void Reporter::DrawUntilDone() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    // The wait releases the mutex, letting files report between redraws. It may end by timeout,
    // signal or spuriously, hence the second look at finished_.
    finishedSignal_.wait_for(lock, std::chrono::milliseconds(100));
    if (!finished_) DrawBar();
  }
  ClearBar();
  std::fflush(stderr);
}

void Reporter::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  finishedSignal_.notify_all();
}
