// How far behind its source the render's live stream runs: a clip read with --realtime and
// streamed to standard output, read here as a viewer would. The last frame is never dropped, so
// how much longer the stream takes than the clip from its first frame to its last is the delay
// the stream has gathered by its end. Prints, for each size: frames, dropped, that delay, the
// largest gap between two arrivals, and the share of one core the render used; then the same at
// 720p for a reader that takes three frame intervals over each frame, whose stream must drop
// frames to stay within that reader's own pause and two intervals of its source.
//
// usage: fondilux_live_delay RENDER

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "DocsTable.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Seconds = 10;
constexpr int Rate = 30;

double CpuSecondsOfChildren() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Measure(const std::string& render, int width, int height,
             std::chrono::milliseconds pause = {}) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string clip = (folder / ("fondilux-live-" + std::to_string(height) + ".avi")).string();
  const std::string plate =
      (folder / ("fondilux-live-black-" + std::to_string(height) + ".png")).string();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string make = "ffmpeg -v error -y -f lavfi -i color=black:s=" + size +
                           ":r=" + std::to_string(Rate) + ":d=" + std::to_string(Seconds) +
                           " -c:v mjpeg -q:v 3 " + clip;
  if (std::system(make.c_str()) != 0) std::exit(1);
  cv::imwrite(plate, cv::Mat(height, width, CV_8UC3, cv::Scalar::all(0)));

  const double cpuBefore = CpuSecondsOfChildren();
  const Clock::time_point start = Clock::now();
  FILE* stream = popen(
      (render + " " + clip + " --realtime -o - -q --threshold 0 --plate " + plate).c_str(), "r");
  char line[256] = {};
  if (!stream || !std::fgets(line, sizeof line, stream)) std::exit(1);
  std::vector<unsigned char> frame(width * height * 3 / 2);
  std::vector<Clock::time_point> arrivals;
  while (std::fgets(line, sizeof line, stream) &&
         std::fread(frame.data(), 1, frame.size(), stream) == frame.size()) {
    arrivals.push_back(Clock::now());
    std::this_thread::sleep_for(pause);
  }
  pclose(stream);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSecondsOfChildren() - cpuBefore;
  if (arrivals.size() < 2) std::exit(1);
  double largestGap = 0;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    largestGap =
        std::max(largestGap, std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count());
  }
  const double streamed = std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
  const double scheduled = double(Seconds * Rate - 1) / Rate;
  const std::string name =
      std::to_string(width) + " × " + std::to_string(height) +
      (pause.count() ? cv::format(", read by a program that takes %lld ms over each frame",
                                  static_cast<long long>(pause.count()))
                     : "");
  std::printf("| %s | %zu | %d | %.1f ms | %.1f ms | %.0f%% |\n", name.c_str(), arrivals.size(),
              Seconds * Rate - static_cast<int>(arrivals.size()), 1000 * (streamed - scheduled),
              1000 * largestGap, 100 * cpu / wall);
  std::filesystem::remove(clip);
  std::filesystem::remove(plate);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RENDER\n", argv[0]);
    return 2;
  }
  BeginTable("live-stream");
  std::printf(
      "| stream | frames arrived | dropped | delay gathered by the "
      "end | largest gap between frames | share of one core |\n|---|---:|---:|---:|---:|---:|\n");
  Measure(argv[1], 1280, 720);
  Measure(argv[1], 1920, 1080);
  Measure(argv[1], 1280, 720, std::chrono::milliseconds(3000 / Rate));
  EndTable();
  return 0;
}
