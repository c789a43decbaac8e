// band_bench [RUNS] [THREADS]: the batch tool's filter stage alone, a 4000 x 3000 image cut into
// bands as hushgrain cuts it, on 1 thread and on THREADS (default: every core); fastest of RUNS
// runs (default 7) each, and the speed-up of the many threads over the one. The reference: the
// same bands copied row by row from the input to the output with memcpy, which shows how far the
// memory lets many threads go.
//
// The threads are kept for the whole benchmark, as the tool keeps its workers, and the calling
// thread is one of them. A run starts them either from a spin ("ready": threads that are at work
// already, as in a batch of files) or from a condition variable ("woken": idle threads, as when a
// single file's bands arrive), so that the time the system takes to wake a thread is seen apart
// from the engine's own scaling.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/BandFilter.h"
#include "cli/CommandLine.h"
#include "tools/reference/SampleImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test sample, decoded into the batch tool's padded layout.
PaddedImage MakeInput(int32_t depth) {
  SampleOptions options;
  options.width = 4000;
  options.height = 3000;
  options.depth = depth;
  ImageFile file;
  MakeSampleImage(options, &file);
  ImageShape shape;
  shape.width = file.width;
  shape.height = file.height;
  shape.channels = file.channels;
  shape.depth = depth;
  PaddedImage image;
  std::string error;
  if (!AllocatePadded(shape, &image, &error)) std::abort();
  const size_t samples = size_t(shape.width) * size_t(shape.channels);
  for (int32_t y = 0; y < shape.height; ++y) {
    const uint16_t* source = file.samples.data() + size_t(y) * samples;
    uint8_t* row = image.Row(y);
    for (size_t i = 0; i < samples; ++i) {
      if (depth == 8) row[i] = uint8_t(source[i]);
      else reinterpret_cast<uint16_t*>(row)[i] = source[i];
    }
    FinishDecodedRow(image, y);
  }
  FillMarginRows(image);
  return image;
}

class Pool {
 public:
  explicit Pool(int32_t threads) : threads_(threads) {
    for (int32_t i = 1; i < threads; ++i) workers_.emplace_back([this] { Serve(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      ++run_;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  int32_t Threads() const { return threads_; }

  // Seconds from the start until every thread has done `work`, the threads started from a spin
  // or, woken, from their sleep.
  double Run(const std::function<void()>& work, bool woken) {
    WaitFor(woken);
    work_ = &work;
    left_ = threads_;
    const Clock::time_point start = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++run_;
    }
    if (woken) wake_.notify_all();
    work();
    left_.fetch_sub(1);
    while (left_.load() > 0) {
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  // Puts every other thread into the wait of the next run: spinning, or asleep for long enough
  // that the system has let its core go idle.
  void WaitFor(bool woken) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      spin_ = !woken;
    }
    wake_.notify_all();
    const int32_t sleepers = woken ? threads_ - 1 : 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (asleep_ == sleepers) break;
      }
      std::this_thread::yield();
    }
    if (woken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void Serve() {
    for (uint32_t seen = 0;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      while (run_.load() == seen) {
        if (spin_.load()) {
          lock.unlock();
          while (run_.load() == seen && spin_.load()) {
          }
          lock.lock();
        } else {
          ++asleep_;
          wake_.wait(lock);
          --asleep_;
        }
      }
      if (quit_) return;
      seen = run_.load();
      lock.unlock();
      (*work_)();
      left_.fetch_sub(1);
    }
  }

  const int32_t threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint32_t> run_{0};
  std::atomic<bool> spin_{false};
  std::atomic<int32_t> left_{0};
  int32_t asleep_ = 0;  // threads waiting on wake_
  bool quit_ = false;
  const std::function<void()>* work_ = nullptr;
};

// Bands of rows as the tool cuts them (BandRows), taken by the threads one after the other.
double OnThreads(Pool& pool, int32_t height, bool woken,
                 const std::function<void(int32_t, int32_t)>& band) {
  const int32_t rows = BandRows(height, pool.Threads());
  std::atomic<int32_t> next{0};
  return pool.Run(
      [&] {
        for (int32_t first; (first = next.fetch_add(rows)) < height;) {
          band(first, std::min(height, first + rows));
        }
      },
      woken);
}

}  // namespace

int main(int argc, char** argv) {
  const char usage[] =
      "usage: band_bench [RUNS] [THREADS]\n"
      "  the fastest of RUNS runs (7) on 1 thread and on THREADS (every core)\n";
  if (const int status = PositionalOnly(argc, argv, "band_bench", usage); status >= 0)
    return status;
  int64_t runs = 7, many = int64_t(std::max(1u, std::thread::hardware_concurrency()));
  std::string error;
  if ((optind < argc && !ParseNumber("RUNS", argv[optind], 1, 1000000, &runs, &error)) ||
      (optind + 1 < argc && !ParseNumber("THREADS", argv[optind + 1], 1, 1024, &many, &error))) {
    std::fprintf(stderr, "band_bench: %s\n%s", error.c_str(), usage);
    return 2;
  }
  const FilterSettings settings = {{4, 50, 70, 50}};
  Pool one(1);
  Pool all{int32_t(many)};
  std::printf("%-17s %7s %9s %9s %8s %9s %8s %9s %9s %8s\n", "4000x3000 size 4", "threads",
              "1 thread", "N ready", "speed-up", "N woken", "speed-up", "memcpy 1", "memcpy N",
              "speed-up");
  for (const int32_t depth : {8, 16}) {
    const PaddedImage input = MakeInput(depth);
    const int32_t height = input.shape.height;
    PackedImage output;
    std::string error;
    if (!AllocatePacked(input.shape, &output, &error)) return 1;
    std::atomic<int64_t> done{0};
    const auto filter = [&](int32_t first, int32_t last) {
      FilterBand(input, output, settings, first, last, &done);
    };
    const auto copy = [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y) {
        std::memcpy(output.Row(y), input.Row(y), size_t(output.rowBytes));
      }
    };
    double single = 1e9, ready = 1e9, woken = 1e9, copyOne = 1e9, copyAll = 1e9;
    // Interleaved, so that a busy moment of the machine touches all of them; the first round
    // touches every page and gives each thread its engine.
    for (int i = 0; i <= runs; ++i) {
      const double s = OnThreads(one, height, false, filter);
      const double r = OnThreads(all, height, false, filter);
      const double w = OnThreads(all, height, true, filter);
      const double c1 = OnThreads(one, height, false, copy);
      const double cn = OnThreads(all, height, false, copy);
      if (i == 0) continue;
      single = std::min(single, s);
      ready = std::min(ready, r);
      woken = std::min(woken, w);
      copyOne = std::min(copyOne, c1);
      copyAll = std::min(copyAll, cn);
    }
    std::printf("%-17s %7d %6.1f ms %6.1f ms %8.2f %6.1f ms %8.2f %6.1f ms %6.1f ms %8.2f\n",
                depth == 8 ? "8-bit" : "16-bit", int(many), single * 1e3, ready * 1e3,
                single / ready, woken * 1e3, single / woken, copyOne * 1e3, copyAll * 1e3,
                copyOne / copyAll);
  }
  return 0;
}
