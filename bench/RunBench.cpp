// The whole video run over a Motion-JPEG AVI, at 1920 x 1080 and 3840 x 2160, against decoding the
// same file alone:
//   DecodeOnly       read every frame of the file
//   RunNoDisplay     RunVideo with windows and key waits that do nothing
//   RunWithDisplay   RunVideo with highgui's four windows (needs DISPLAY; skipped without)

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <opencv2/videoio.hpp>

#include "AllocationCount.h"
#include "Frames.h"
#include "app/Startup.h"
#include "keying/VideoRun.h"

namespace {

cv::Size VideoSize(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

// Ten seconds at 1080p; four at 4K, whose file is already large.
int VideoFrames(cv::Size size) {
  return size.height > 1080 ? 120 : 300;
}

// Written once into the temporary folder and kept for later runs.
std::string BenchVideo(cv::Size size) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("fondilux-bench-" + std::to_string(size.width) +
                                                 "x" + std::to_string(size.height) + "-mjpg.avi"))
          .string();
  if (std::filesystem::exists(file)) return file;
  const BenchScene scene = MakeScene(size);
  cv::VideoWriter writer(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         size);
  for (int i = 0; i < VideoFrames(size); ++i) writer.write(MakeFrame(scene, i));
  return file;
}

class BenchHost : public VideoHost {
 public:
  explicit BenchHost(std::string video) : video_(std::move(video)) {}
  bool CameraSelected() override { return false; }
  std::optional<std::string> ChooseVideoFile() override { return video_; }
  int Threshold() override { return 30; }
  void ShowMessage(const std::string& text) override { message = text; }
  void PumpEvents() override {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }
  std::string message;

 private:
  std::string video_;
};

class NoDisplay : public Display {
 public:
  void NamedWindow(const char*, int) override {}
  void ShowImage(const char*, const IplImage*) override {}
  int WaitKey(int) override { return -1; }
};

void ReportFrames(benchmark::State& state, std::uint64_t allocationsBefore) {
  const double frames = static_cast<double>(state.iterations()) * VideoFrames(VideoSize(state));
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = (AllocationCount() - allocationsBefore) / frames;
}

void DecodeOnly(benchmark::State& state) {
  const cv::Size size = VideoSize(state);
  const std::string video = BenchVideo(size);
  cv::Mat frame;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    cv::VideoCapture capture(video, cv::CAP_FFMPEG);
    int frames = 0;
    while (capture.read(frame)) ++frames;
    if (frames != VideoFrames(size)) state.SkipWithError("the video did not decode whole");
  }
  ReportFrames(state, allocations);
}

void Run(benchmark::State& state, VideoSources& sources, Display& display) {
  BenchHost host(BenchVideo(VideoSize(state)));
  EnsureBackground();
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) RunVideo(host, sources, display);
  if (!host.message.empty()) state.SkipWithError(host.message.c_str());
  ReportFrames(state, allocations);
}

void RunNoDisplay(benchmark::State& state) {
  OpenCvSources sources;
  NoDisplay display;
  Run(state, sources, display);
}

void RunWithDisplay(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run scripts/bench for the windows");
    return;
  }
  OpenCvSources sources;
  HighGuiDisplay display;
  Run(state, sources, display);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
  // Rates by the clock: decoding may run on threads that the main thread's processor time misses.
  benchmark->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

}  // namespace

BENCHMARK(DecodeOnly)->Apply(Sizes);
BENCHMARK(RunNoDisplay)->Apply(Sizes);
BENCHMARK(RunWithDisplay)->Apply(Sizes);
