// How far behind its source the render's live stream runs: a clip read with --realtime and
// streamed to standard output, read here as a viewer would. Frame i of the clip is grey at
// 16 + i mod 200, and with a black plate and threshold 0 the render passes it through keyed but
// unchanged, so each arrival says which frame it is. Prints, for each size: frames, dropped, the
// spread of arrival behind schedule (taking the earliest as the pipeline's own latency), and the
// share of one core the render used.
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
#include <vector>

#include <opencv2/imgcodecs.hpp>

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

void Measure(const std::string& render, int width, int height) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string clip = (folder / ("fondilux-live-" + std::to_string(height) + ".avi")).string();
  const std::string plate =
      (folder / ("fondilux-live-black-" + std::to_string(height) + ".png")).string();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string make = "ffmpeg -v error -y -f lavfi -i color=black:s=" + size +
                           ":r=" + std::to_string(Rate) + ":d=" + std::to_string(Seconds) +
                           " -vf \"geq=lum='16+mod(N,200)':cb=128:cr=128\" -c:v mjpeg -q:v 3 " +
                           clip;
  if (std::system(make.c_str()) != 0) std::exit(1);
  cv::imwrite(plate, cv::Mat(height, width, CV_8UC3, cv::Scalar::all(0)));

  const double cpuBefore = CpuSecondsOfChildren();
  const Clock::time_point start = Clock::now();
  FILE* stream = popen(
      (render + " " + clip + " --realtime -o - -q --threshold 0 --plate " + plate).c_str(), "r");
  char line[256] = {};
  if (!stream || !std::fgets(line, sizeof line, stream)) std::exit(1);
  std::vector<unsigned char> frame(width * height * 3 / 2);
  std::vector<double> behind;  // arrival minus schedule, in seconds, from the first frame on
  Clock::time_point first;
  int firstIndex = 0, lastIndex = 0, laps = 0;
  while (std::fgets(line, sizeof line, stream) &&
         std::fread(frame.data(), 1, frame.size(), stream) == frame.size()) {
    const Clock::time_point now = Clock::now();
    int index = frame[0] - 16 + laps * 200;
    if (!behind.empty() && index < lastIndex) index += 200, ++laps;
    if (behind.empty()) first = now, firstIndex = index;
    lastIndex = index;
    behind.push_back(std::chrono::duration<double>(now - first).count() -
                     double(index - firstIndex) / Rate);
  }
  pclose(stream);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSecondsOfChildren() - cpuBefore;
  const double earliest = *std::min_element(behind.begin(), behind.end());
  for (double& seconds : behind) seconds -= earliest;
  std::sort(behind.begin(), behind.end());
  std::printf("%-10s %7zu %8d %12.1f %12.1f %10.0f%%\n", size.c_str(), behind.size(),
              Seconds * Rate - static_cast<int>(behind.size()), 1000 * behind[behind.size() / 2],
              1000 * behind.back(), 100 * cpu / wall);
  std::filesystem::remove(clip);
  std::filesystem::remove(plate);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RENDER\n", argv[0]);
    return 2;
  }
  std::printf("%-10s %7s %8s %12s %12s %11s\n", "live", "frames", "dropped", "median ms",
              "worst ms", "one core");
  Measure(argv[1], 1280, 720);
  Measure(argv[1], 1920, 1080);
  return 0;
}
