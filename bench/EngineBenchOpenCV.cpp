// The engine's figures beside OpenCV's Gaussian blur and box filter of 21 x 21 pixels over the
// same image, at one thread. OpenCV serves only this measurement.
#include <algorithm>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/BenchRunner.h"

int main(int argc, char** argv) {
  int rounds = 5;
  const char* only = "";
  if (const int status = BenchArguments(argc, argv, "engine_bench_opencv", &rounds, &only);
      status >= 0)
    return status;
  cv::setNumThreads(1);
  return RunBenchmark(rounds, only, [](BenchImage& image, std::vector<TimedFigure>& figures) {
    // The image inside its margins, and the output rows; OpenCV replicates the edges itself.
    const int type = image.depth == 16 ? CV_16UC3 : CV_8UC3;
    const int sampleBytes = image.depth == 16 ? 2 : 1;
    uint8_t* first = image.padded.data() + size_t(10) * image.inRowBytes + 10 * 3 * sampleBytes;
    const cv::Mat in(image.height, image.width, type, first, size_t(image.inRowBytes));
    cv::Mat out(image.height, image.width, type, image.output.data(), size_t(image.outRowBytes));
    figures.push_back({"gauss21", [in, out]() mutable {
                         cv::GaussianBlur(in, out, cv::Size(21, 21), 0, 0, cv::BORDER_REPLICATE);
                       }, true});
    figures.push_back({"box21", [in, out]() mutable {
                         cv::boxFilter(in, out, -1, cv::Size(21, 21), cv::Point(-1, -1), true,
                                       cv::BORDER_REPLICATE);
                       }, true});
  });
}
