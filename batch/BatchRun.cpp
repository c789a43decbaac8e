#include "batch/BatchRun.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "batch/BandFilter.h"
#include "batch/OutputFile.h"
#include "batch/Progress.h"

namespace {

using Clock = std::chrono::steady_clock;

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithExtension(const std::string& name, FileFormat format) {
  const char* extension = format == FileFormat::png    ? ".png"
                          : format == FileFormat::tiff ? ".tif"
                                                       : ".jpg";
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

// The image files of a folder by their names, in name order; hidden files are left out.
// False when the folder cannot be read.
bool FolderImages(const std::string& folder, std::vector<std::string>* paths) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && FormatFromName(name) != FileFormat::unknown) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    if (!IsFolder(prefix + name)) paths->push_back(prefix + name);
  }
  return true;
}

struct FileWork {
  const BatchJob* job = nullptr;
  DecodedImage decoded;
  PackedImage output;
  std::vector<EncodedPiece> pieces;
  std::atomic<int32_t> tasksLeft{0};
  std::atomic<bool> taskFailed{false};
  FileProgress progress;
  // When the bands are filtered while the file is decoded, the pieces are compressed as soon as
  // the bands above them are done; under the batch's lock.
  bool compressEarly = false;
  std::vector<char> bandDone;  // by band, in order
  int32_t bandRows = 0;
  size_t bandsDoneOnTop = 0;   // bands done from the top without a gap
  size_t piecesQueued = 0;
  FileFormat format = FileFormat::unknown;
  EncodeOptions encode;
};

// A band to filter (rows first..last - 1), or a piece of the output file to compress.
struct Task {
  FileWork* file;
  int32_t first;
  int32_t last;
  EncodedPiece* piece;
  FileFormat format;
  EncodeOptions encode;
};

class Batch {
 public:
  Batch(const std::vector<BatchJob>& jobs, const BatchOptions& options)
      : options_(options),
        reporter_(options.progressBar, options.json, options.messages, options.onOutcome,
                  int32_t(jobs.size())) {
    for (const BatchJob& job : jobs) {
      files_.push_back(std::make_unique<FileWork>());
      files_.back()->job = &job;
    }
  }

  int32_t Run() {
    std::vector<std::thread> workers;
    const int32_t count = std::max(1, std::min<int32_t>(options_.threads, 1024));
    starting_ = count;
    reporter_.Begin();
    for (int32_t i = 1; i < count; ++i) workers.emplace_back([this] { Work(); });
    if (options_.progressBar) {
      std::thread drawer([this] { reporter_.DrawUntilDone(); });
      Work();
      for (std::thread& worker : workers) worker.join();
      reporter_.Finish();
      drawer.join();
    } else {
      Work();
      for (std::thread& worker : workers) worker.join();
      reporter_.Finish();
    }
    return failed_.load();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      // A file's decode is serial but for the threads it is lent: started before the queued
      // tasks, the last files' decodes end early and the other threads filter and compress
      // beside them.
      if (RunLentWork(lock)) {
        continue;
      } else if (next_ < files_.size()) {
        RunNextFile(lock);
      } else if (RunQueuedTask(lock)) {
        continue;
      } else if (active_ == 0) {
        return;
      } else {
        Idle(lock);
      }
    }
  }

  // Processes the next file of the batch, which there must be, with the lock released meanwhile.
  void RunNextFile(std::unique_lock<std::mutex>& lock) {
    FileWork* file = files_[next_++].get();
    ++active_;
    lock.unlock();
    ProcessFile(file);
    lock.lock();
    --active_;
    changed_.notify_all();
  }

  // Runs work lent to a decoder, with the lock released meanwhile; false when there is none.
  bool RunLentWork(std::unique_lock<std::mutex>& lock) {
    if (lent_.empty()) return false;
    const std::function<void()> work = std::move(lent_.front());
    lent_.pop_front();
    lock.unlock();
    work();
    lock.lock();
    return true;
  }

  // Lends a decoder up to `count` of the threads idle now or still starting (not yet lent),
  // which a batch has only at its start and towards its end: in between, the threads are better
  // used on files of their own.
  int32_t Lend(const std::function<void()>& work, int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    count = std::min(count, idle_ + starting_ - int32_t(lent_.size()));
    if (count <= 0) return 0;
    lent_.insert(lent_.end(), size_t(count), work);
    changed_.notify_all();
    return count;
  }

  // Waits for a change, counted as idle meanwhile.
  void Idle(std::unique_lock<std::mutex>& lock) {
    ++idle_;
    changed_.wait(lock);
    --idle_;
  }

  // Runs the first task of the queue, with the lock released meanwhile; false when the queue is
  // empty.
  bool RunQueuedTask(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    const Task task = tasks_.front();
    tasks_.pop_front();
    lock.unlock();
    RunTask(task);
    lock.lock();
    return true;
  }

  void RunTask(const Task& task) {
    FileWork* file = task.file;
    const bool ok = task.piece != nullptr
                        ? CompressPiece(task.format, file->output, task.encode, task.piece)
                        : FilterBand(file->decoded.pixels, file->output, options_.settings,
                                     task.first, task.last, &file->progress.rowsDone);
    if (!ok) file->taskFailed = true;
    if (task.piece == nullptr && file->compressEarly) PiecesBelowBand(file, task.first);
    if (file->tasksLeft.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
  }

  // A band of the file is done: queues the pieces whose rows, and the row above them, are all
  // filtered now.
  void PiecesBelowBand(FileWork* file, int32_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    file->bandDone[size_t(first / file->bandRows)] = 1;
    while (file->bandsDoneOnTop < file->bandDone.size() && file->bandDone[file->bandsDoneOnTop]) {
      ++file->bandsDoneOnTop;
    }
    const int32_t height = file->output.shape.height;
    const int32_t rows = std::min(height, int32_t(file->bandsDoneOnTop) * file->bandRows);
    const size_t begin = file->piecesQueued;
    while (file->piecesQueued < file->pieces.size() &&
           (rows == height || file->pieces[file->piecesQueued].last <= rows)) {
      ++file->piecesQueued;
    }
    for (size_t i = begin; i < file->piecesQueued; ++i) {
      tasks_.push_back(Task{file, 0, 0, &file->pieces[i], file->format, file->encode});
    }
    file->tasksLeft += int32_t(file->piecesQueued - begin);
    if (file->piecesQueued > begin) changed_.notify_all();
  }

  // Puts tasks of the file in the queue.
  void Queue(FileWork* file, std::vector<Task>::const_iterator begin,
             std::vector<Task>::const_iterator end) {
    file->tasksLeft += int32_t(end - begin);
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.insert(tasks_.end(), begin, end);
    changed_.notify_all();
  }

  // Works on tasks (the file's and others') until every one of the file's queued is done. With
  // no task queued, it starts on the next file rather than wait, so that the threads do not
  // idle while another thread compresses or filters the last of the file (its serial decode is
  // what the other threads would wait for next); one file in the waits of a thread at most, so
  // that few finished files are held back unwritten.
  void WaitFor(FileWork* file) {
    static thread_local int32_t depth = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (file->tasksLeft.load() > 0) {
      if (RunLentWork(lock) || RunQueuedTask(lock)) continue;
      if (depth == 0 && next_ < files_.size()) {
        ++depth;
        RunNextFile(lock);
        --depth;
      } else {
        Idle(lock);
      }
    }
  }

  void RunAll(FileWork* file, const std::vector<Task>& tasks) {
    Queue(file, tasks.begin(), tasks.end());
    WaitFor(file);
  }

  std::vector<Task> Bands(FileWork* file, int32_t height) const {
    const int32_t rows =
        options_.bandRows > 0 ? options_.bandRows : BandRows(height, options_.threads);
    std::vector<Task> bands;
    for (int32_t first = 0; first < height; first += rows) {
      bands.push_back(
          Task{file, first, std::min(height, first + rows), nullptr, FileFormat::unknown, {}});
    }
    return bands;
  }

  // The pieces of the file's output. The threads are shared among the files not finished yet:
  // while there are as many as threads, a PNG is one piece, since each further piece costs a
  // pass over it to end it unfinished; towards the end of a batch, and for one file, three
  // pieces per thread keep every thread busy, and the pieces compressed after the last rows are
  // filtered small.
  void Split(FileWork* file, FileFormat format, const EncodeOptions& encode) {
    int32_t unfinished = 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      unfinished = std::max(1, active_ + int32_t(files_.size() - next_));
    }
    const int32_t threads = std::max(1, options_.threads);
    file->pieces = SplitForEncoding(format, file->output, encode,
                                    unfinished >= threads ? 1 : 3 * threads / unfinished);
  }

  void Compress(FileWork* file, FileFormat format, const EncodeOptions& encode) {
    Split(file, format, encode);
    std::vector<Task> pieces;
    for (EncodedPiece& piece : file->pieces) {
      pieces.push_back(Task{file, 0, 0, &piece, format, encode});
    }
    RunAll(file, pieces);
  }

  void ProcessFile(FileWork* file) {
    const BatchJob& job = *file->job;
    const Clock::time_point start = Clock::now();
    reporter_.Started(&file->progress, job.input);
    std::string error;
    const auto fail = [&](const std::string& name, const std::string& message) {
      ++failed_;
      reporter_.Failed(&file->progress, job, name + ": " + message);
    };
    if (!job.problem.empty()) return fail(job.input, job.problem);
    if (!options_.overwrite && access(job.output.c_str(), F_OK) == 0) {
      return fail(job.output, "exists (give --overwrite to replace it)");
    }
    // The output's folder is tried first, so that a file is not filtered for nothing.
    TemporaryFile temporary;
    if (!CreateTemporaryFor(job.output, &temporary, &error)) return fail(job.output, error);
    const auto failOutput = [&](const std::string& name, const std::string& message) {
      if (temporary.fd >= 0) close(temporary.fd);
      DiscardTemporary(&temporary);
      file->decoded.pixels.storage.reset();
      file->output.storage.reset();
      file->pieces.clear();
      fail(name, message);
    };

    file->progress.stage = FileProgress::reading;
    DecodedImage& decoded = file->decoded;
    // Known once the decoder has read the input's header.
    const auto outputFormat = [&] {
      return job.outputFormat == FileFormat::unknown ? decoded.format : job.outputFormat;
    };
    // A decoder that tells how far its rows are final has the bands below them filtered by the
    // other threads while it goes on.
    struct Early {
      bool started = false;
      std::string refusal, name;  // why the output cannot be made, and of which file
      std::vector<Task> bands;
      size_t queued = 0;
    } early;
    const RowsReady ready = [&](const PaddedImage& pixels, int32_t rows) {
      const int32_t height = pixels.shape.height;
      if (!early.started) {
        early.started = true;
        const FileFormat format = outputFormat();
        if (!FormatHolds(format, pixels.shape, &early.refusal)) {
          early.name = job.output;
        } else if (!AllocatePacked(pixels.shape, &file->output, &early.refusal)) {
          early.name = job.input;
        } else {
          file->progress.height = height;
          early.bands = Bands(file, height);
          // A TIFF input's compression is not known here; other inputs leave it as given.
          if (decoded.format != FileFormat::tiff && !early.bands.empty()) {
            Split(file, format, options_.encode);
            std::lock_guard<std::mutex> lock(mutex_);
            file->format = format;
            file->encode = options_.encode;
            file->bandDone.assign(early.bands.size(), 0);
            file->bandRows = early.bands[0].last - early.bands[0].first;
            file->compressEarly = true;
          }
        }
      }
      size_t end = early.queued;
      while (end < early.bands.size() &&
             (rows == height || early.bands[end].last + kMarginAfter <= rows)) {
        ++end;
      }
      if (end == early.queued) return;
      Queue(file, early.bands.begin() + ptrdiff_t(early.queued),
            early.bands.begin() + ptrdiff_t(end));
      early.queued = end;
    };
    const LendThreads lend = [this](const std::function<void()>& work, int32_t count) {
      return Lend(work, count);
    };
    const bool read = ReadImage(job.input, &decoded, &error, &ready, &lend);
    if (early.started) WaitFor(file);
    if (!read) return failOutput(job.input, error);
    if (!early.refusal.empty()) return failOutput(early.name, early.refusal);
    file->progress.stage = FileProgress::filtering;
    const ImageShape shape = decoded.pixels.shape;
    const FileFormat format = outputFormat();
    if (!early.started) {
      if (!FormatHolds(format, shape, &error)) return failOutput(job.output, error);
      if (!AllocatePacked(shape, &file->output, &error)) return failOutput(job.input, error);
      file->progress.height = shape.height;
      RunAll(file, Bands(file, shape.height));
    }
    decoded.pixels.storage.reset();
    if (file->taskFailed) return failOutput(job.input, "out of memory for the filter");

    file->progress.stage = FileProgress::writing;
    EncodeOptions encode = options_.encode;
    if (!options_.tiffCompressionGiven && decoded.format == FileFormat::tiff) {
      encode.tiffCompression = decoded.tiffCompression;
    }
    if (!file->compressEarly) Compress(file, format, encode);
    if (file->taskFailed) return failOutput(job.output, "out of memory for the encoder");
    const bool written = WriteImage(temporary.fd, job.output, format, file->output,
                                    decoded.metadata, encode, &error, &file->pieces);
    temporary.fd = -1;
    file->output.storage.reset();
    file->pieces.clear();
    if (!written) return failOutput(job.output, error);
    if (!CommitTemporary(&temporary, job.output, options_.overwrite, &error)) {
      return fail(job.output, error);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reporter_.Done(&file->progress, job, FormatName(format), shape, seconds);
  }

  const BatchOptions& options_;
  Reporter reporter_;
  std::vector<std::unique_ptr<FileWork>> files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::deque<std::function<void()>> lent_;  // taken before tasks_
  int32_t idle_ = 0;                         // threads waiting for a change
  int32_t starting_ = 0;                     // threads not yet at work, soon waiting too
  size_t next_ = 0;
  int32_t active_ = 0;
  std::atomic<int32_t> failed_{0};
};

}  // namespace

int32_t RunBatch(const std::vector<BatchJob>& jobs, const BatchOptions& options) {
  Batch batch(jobs, options);
  return batch.Run();
}

bool ExpandFolders(std::vector<std::string>* inputs, bool* folderGiven, std::string* error) {
  *folderGiven = false;
  std::vector<std::string> files;
  for (const std::string& input : *inputs) {
    if (!IsFolder(input)) {
      files.push_back(input);
      continue;
    }
    *folderGiven = true;
    const size_t before = files.size();
    if (!FolderImages(input, &files)) {
      *error = input + ": cannot read the folder: " + std::strerror(errno);
      return false;
    }
    if (files.size() == before) {
      *error = input + ": no PNG, TIFF or JPEG files in the folder";
      return false;
    }
  }
  inputs->swap(files);
  return true;
}

JobPlan PlanJobs(const std::vector<std::string>& inputs, bool folderGiven, std::string output,
                 FileFormat folderFormat, std::vector<BatchJob>* jobs, std::string* error) {
  if (inputs.empty()) {
    *error = "no input files";
    return JobPlan::usageError;
  }
  if (output.empty()) {
    *error = "no output: give -o FILE or -o FOLDER";
    return JobPlan::usageError;
  }
  jobs->assign(inputs.size(), BatchJob());
  const bool toFolder =
      inputs.size() > 1 || folderGiven || IsFolder(output) || output.back() == '/';
  if (!toFolder) {
    BatchJob& job = jobs->front();
    job.input = inputs[0];
    job.output = output;
    job.outputFormat = FormatFromName(output);
    if (job.outputFormat == FileFormat::unknown) {
      *error = "cannot tell the format of " + output +
               " from its name (use .png, .tif, .tiff, .jpg or .jpeg)";
      return JobPlan::usageError;
    }
    if (folderFormat != FileFormat::unknown) {
      *error = "--format is for an output folder";
      return JobPlan::usageError;
    }
    return JobPlan::planned;
  }
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  if (!IsFolder(output) && mkdir(output.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = output + ": cannot make the folder: " + std::strerror(errno);
    return JobPlan::folderError;
  }
  std::set<std::string> names;
  for (size_t i = 0; i < inputs.size(); ++i) {
    BatchJob& job = (*jobs)[i];
    job.input = inputs[i];
    std::string name = BaseName(inputs[i]);
    if (folderFormat != FileFormat::unknown) name = WithExtension(name, folderFormat);
    job.output = output + "/" + name;
    job.outputFormat = folderFormat;
    if (!names.insert(name).second) {
      job.problem = "another input has the same name, " + name + ", in " + output;
    }
  }
  return JobPlan::planned;
}
