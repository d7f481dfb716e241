#include "RealFootage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "matte/Keyer.h"
#include "media/InputFile.h"
#include "render/Plates.h"
#include "render/Settings.h"

namespace {

// Ground truth's grey levels: 255 moving object; 0 background and 50 hard shadow, both scored as
// background; 85 (outside the region of interest) and 170 (unknown) left out.
constexpr uchar Foreground = 255;
constexpr uchar Background = 0;
constexpr uchar Shadow = 50;

struct ScoredFrame {
  cv::Mat image;  // as the render decodes it
  cv::Mat truth;  // the ground truth, one channel
};

struct RealClip {
  std::string name;
  std::string path;
  int64_t frameCount = 0;
  std::vector<ScoredFrame> scored;
};

struct Counts {
  double truePositives = 0, falsePositives = 0, falseNegatives = 0;

  double Precision() const { return truePositives / (truePositives + falsePositives); }
  double Recall() const { return truePositives / (truePositives + falseNegatives); }
  double F() const {
    return 2 * truePositives / (2 * truePositives + falsePositives + falseNegatives);
  }
};

// Every frame in the scored range that has a ground truth file; frame k of the clip (from 0) is
// the benchmark's frame k + 1.
RealClip ReadClip(const std::filesystem::path& folder) {
  RealClip clip{folder.filename().string(), (folder / "clip.mkv").string(), 0, {}};
  int64_t first = 0, last = 0;
  std::ifstream((folder / "temporalROI.txt").string()) >> first >> last;
  InputFile source(clip.path);
  VideoFrame frame;
  for (; source.Read(frame); ++clip.frameCount) {
    const int64_t number = clip.frameCount + 1;
    if (number < first || number > last) continue;
    const std::filesystem::path truth = folder / "gt" / cv::format("gt%06ld.png", long(number));
    if (!std::filesystem::exists(truth)) continue;
    clip.scored.push_back({frame.image.clone(), cv::imread(truth.string(), cv::IMREAD_GRAYSCALE)});
  }
  return clip;
}

Counts Score(const RealClip& clip, Keyer& keyer) {
  Counts counts;
  cv::Mat matte;
  const cv::Mat none;
  for (const ScoredFrame& scored : clip.scored) {
    keyer.Key(scored.image, none, matte);
    cv::Mat found;
    cv::extractChannel(matte, found, 0);
    found = found >= 128;
    const cv::Mat object = scored.truth == Foreground;
    const cv::Mat empty = (scored.truth == Background) | (scored.truth == Shadow);
    const double hits = cv::countNonZero(found & object);
    counts.truePositives += hits;
    counts.falseNegatives += cv::countNonZero(object) - hits;
    counts.falsePositives += cv::countNonZero(found & empty);
  }
  return counts;
}

// One way of keying a clip: the options a user would give, as the render parses them.
struct Method {
  std::string name;
  std::function<void(Settings&)> options;
};

PlateModel RenderPlate(const Settings& settings, const RealClip& clip) {
  const PlateProgress quiet{[](int64_t) {}, [](int64_t) {}, [] { return false; }};
  PlateModel plate = BuildPlate(settings, clip.path, clip.frameCount, quiet);
  std::fprintf(stderr, "%s: no sample showed %.1f%% of the frame still\n", clip.name.c_str(),
               100 * plate.unseenShare);
  return plate;
}

Counts KeyAs(const Settings& settings, const PlateModel& plate, const RealClip& clip) {
  Keyer keyer(plate.image, plate.noise, settings.threshold, settings.key, KeyOutput::Matte);
  return Score(clip, keyer);
}

}  // namespace

void PrintRealFootageQuality(const std::string& folder) {
  if (!std::filesystem::is_directory(folder)) {
    std::printf("No real footage in «%s»: set FONDILUX_FOOTAGE to its folder.\n", folder.c_str());
    return;
  }
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (std::filesystem::exists(entry.path() / "clip.mkv")) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());

  const std::vector<Method> methods = {
      {"defaults", [](Settings&) {}},
      {"--hard", [](Settings& s) { s.key = KeySettings::Hard(); }},
  };
  const std::vector<int> thresholds = {8, 10, 14, 18, 22, 26, 30, 36, 44};

  std::printf("| clip | method | F | precision | recall |\n|---|---|---:|---:|---:|\n");
  std::vector<std::string> sweeps;
  for (const std::filesystem::path& path : folders) {
    std::fprintf(stderr, "Reading %s...\n", path.filename().c_str());
    const RealClip clip = ReadClip(path);
    for (const Method& method : methods) {
      Settings settings;
      method.options(settings);
      const PlateModel plate = RenderPlate(settings, clip);
      const Counts counts = KeyAs(settings, plate, clip);
      std::printf("| %s | %s (T %d) | %.3f | %.3f | %.3f |\n", clip.name.c_str(),
                  method.name.c_str(), settings.threshold, counts.F(), counts.Precision(),
                  counts.Recall());
      std::string sweep = clip.name + ", " + method.name + ":";
      for (int threshold : thresholds) {
        settings.threshold = threshold;
        sweep += cv::format(" T %d %.3f", threshold, KeyAs(settings, plate, clip).F());
      }
      sweeps.push_back(sweep);
    }
  }
  std::printf("\nF against the threshold:\n");
  for (const std::string& sweep : sweeps) std::printf("- %s\n", sweep.c_str());
}
