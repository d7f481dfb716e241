// The whole video run over a 1920 x 1080 Motion-JPEG AVI, against decoding the same file alone:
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

constexpr int VideoFrames = 300;
const cv::Size VideoSize(1920, 1080);

const std::string& BenchVideo() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "fondilux-bench-1080p-mjpg.avi").string();
    if (std::filesystem::exists(file)) return file;
    const BenchScene scene = MakeScene(VideoSize);
    cv::VideoWriter writer(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           VideoSize);
    for (int i = 0; i < VideoFrames; ++i) writer.write(MakeFrame(scene, i));
    return file;
  }();
  return path;
}

class BenchHost : public VideoHost {
 public:
  bool CameraSelected() override { return false; }
  std::optional<std::string> ChooseVideoFile() override { return BenchVideo(); }
  int Threshold() override { return 30; }
  void ShowMessage(const std::string& text) override { message = text; }
  void PumpEvents() override {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }
  std::string message;
};

class NoDisplay : public Display {
 public:
  void NamedWindow(const char*, int) override {}
  void ShowImage(const char*, const IplImage*) override {}
  int WaitKey(int) override { return -1; }
};

void ReportFrames(benchmark::State& state, std::uint64_t allocationsBefore) {
  const double frames = static_cast<double>(state.iterations()) * VideoFrames;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = (AllocationCount() - allocationsBefore) / frames;
}

void DecodeOnly(benchmark::State& state) {
  BenchVideo();
  cv::Mat frame;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    cv::VideoCapture capture(BenchVideo(), cv::CAP_FFMPEG);
    int frames = 0;
    while (capture.read(frame)) ++frames;
    if (frames != VideoFrames) state.SkipWithError("the video did not decode whole");
  }
  ReportFrames(state, allocations);
}

void Run(benchmark::State& state, VideoSources& sources, Display& display) {
  BenchVideo();
  EnsureBackground();
  BenchHost host;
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

}  // namespace

BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RunNoDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RunWithDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);
