// The render's whole road over a 1920 x 1080 Motion-JPEG clip, against the codecs alone:
//   Transcode/codec/key   the render's pipeline: decode, key, encode, write; key 0 passes frames
//                         through untouched (the pipeline's own cost), 1 is the hard key, 2 the
//                         default cleaned key against the automatic plate and its noise map
//   Ffmpeg/codec          Debian's ffmpeg program transcoding the same clip with the same settings
// codec 0 is Motion JPEG (light, where keying shows most), 1 is H.264 with its default preset.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "common/Memory.h"
#include "matte/Keyer.h"
#include "render/BackdropSource.h"
#include "render/KeySteps.h"
#include "render/Pipeline.h"
#include "render/PlatePass.h"
#include "render/Settings.h"
#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"
#include "render/media/InputFile.h"
#include "render/media/OutputFile.h"

namespace {

constexpr int Seconds = 10;

const std::string& Clip() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "fondilux-bench-render-1080p.avi").string();
    // A still test card that a dark block crosses, as a camera would record it.
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i smptehdbars=s=1920x1080:r=30:d=" + std::to_string(Seconds) +
        " -f lavfi -i color=c=0x202020:s=300x600:r=30:d=" + std::to_string(Seconds) +
        " -filter_complex \"[0:v]noise=alls=6:allf=t[scene];[scene][1:v]overlay=x='t*150':y=200\" "
        "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p " +
        file;
    if (!std::filesystem::exists(file) && std::system(make.c_str()) != 0) std::abort();
    return file;
  }();
  return path;
}

std::string Output(const char* extension) {
  return (std::filesystem::temp_directory_path() / "fondilux-bench-render-out.").string() +
         extension;
}

const char* Extension(int codec) {
  return codec == 0 ? "avi" : "mkv";
}

void ReportFrames(benchmark::State& state, int64_t frames) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void Transcode(benchmark::State& state) {
  const int codec = static_cast<int>(state.range(0));
  const int keying = static_cast<int>(state.range(1));
  const Settings settings;
  const JobPlate plate = BuildPlate(settings, Clip(), InputFile(Clip()).CountFrames(), Work{});
  const std::string output = Output(Extension(codec));
  const VideoEncoding encoding = *DefaultEncoding(output, false);
  const cv::Mat backdrop(plate.image.size(), CV_8UC3, cv::Scalar(40, 160, 60));
  Keyer keyer(plate.image, plate.noise, settings.threshold,
              keying == 1 ? KeySettings::Hard() : settings.key, KeyOutput::Composite);
  int64_t frames = 0;
  for (auto _ : state) {
    InputFile source(Clip());
    OutputFile sink(output, output, encoding, false, source, false);
    const std::unique_ptr<BackdropSource> still = MakeStillBackdrop(backdrop);
    const KeyStep keyed = KeyInto(keyer, still.get(), source, sink);
    // The frame's own buffers go on to the encoder, shared, not copied.
    const KeyStep passed = [](const VideoFrame& frame, VideoFrame& out) { out = frame; };
    frames +=
        RunPipeline(source, keying == 0 ? passed : keyed, sink, false, PipelineMode::Staged, Work{})
            .written;
  }
  ReportFrames(state, frames);
  std::filesystem::remove(output);
}

void Ffmpeg(benchmark::State& state) {
  const int codec = static_cast<int>(state.range(0));
  const std::string output = Output(Extension(codec));
  const std::string settings =
      codec == 0 ? "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p" : "-c:v libx264 -crf 18 -pix_fmt yuv420p";
  const std::string command = "ffmpeg -v error -y -i " + Clip() + " -an " + settings + " " + output;
  int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    frames += Seconds * 30;
  }
  ReportFrames(state, frames);
  std::filesystem::remove(output);
}

}  // namespace

BENCHMARK(Transcode)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"codec", "key"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(Ffmpeg)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("codec")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char** argv) {
  QuietLibraryLogs();
  KeepFrameBuffersInProcess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
