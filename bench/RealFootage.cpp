/*
 * Scores the render's key against hand-drawn ground truth. Each clip folder is read into the
 * frames that have a truth picture, a plate is built from the clip, and a keyer turns each of
 * those frames into a matte that is cut to a mask and counted pixel by pixel. The clip has to be
 * read before its plate is built, because reading is what counts its frames. One entry point keeps
 * clips and plates in memory behind a callable for repeated scoring; the other works clip by clip
 * and prints a table followed by threshold sweeps.
 */
#include "RealFootage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include "DocsTable.h"
#include "matte/Keyer.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"
#include "render/PlatePass.h"
#include "render/Settings.h"
#include "render/media/InputFile.h"

namespace {

// Ground truth's grey levels: 255 moving object; 0 background and 50 hard shadow, both scored as
// background; 85 (outside the region of interest) and 170 (unknown) left out.
constexpr uchar Foreground = 255;
constexpr uchar Background = 0;
constexpr uchar Shadow = 50;

struct ScoredFrame {
  cv::Mat image;      // as the render decodes it
  cv::Mat truth;      // the ground truth, one channel
  cv::Mat mog2, knn;  // OpenCV's subtractors' foreground, having learnt every frame before
};

struct RealClip {
  std::string name;
  std::string path;
  // Counts every frame decoded, scored or not, since the plate is built over the whole clip.
  int64_t frameCount = 0;
  std::vector<ScoredFrame> scored;
};

// Pixel sums over a whole clip, so large objects weigh more than small ones and no per-frame
// scores are averaged. With 80 true positives, 20 false positives and 40 false negatives,
// precision is 0.8, recall 0.667 and F 160 / 220 = 0.727. Sums of zero divide to NaN.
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
// subtractors: also run MOG2 and KNN over every frame.
RealClip ReadClip(const std::filesystem::path& folder, bool subtractors) {
  RealClip clip{folder.filename().string(), (folder / "clip.mkv").string(), 0, {}};
  int64_t first = 0, last = 0;
  // If the file can't be read both bounds stay 0, and as numbers start at 1 every frame is then
  // past the last: the clip gets no scored frames but is still counted.
  std::ifstream((folder / "temporalROI.txt").string()) >> first >> last;
  InputFile source(clip.path);
  const cv::Ptr<cv::BackgroundSubtractor> mog2 = cv::createBackgroundSubtractorMOG2();
  const cv::Ptr<cv::BackgroundSubtractor> knn = cv::createBackgroundSubtractorKNN();
  VideoFrame frame;
  cv::Mat mog2Mask, knnMask;
  // The count rises in the loop header so that the frames skipped by continue below are counted
  // too.
  for (; source.Read(frame); ++clip.frameCount) {
    // Runs before the range test because the subtractors must also learn from the frames that are
    // not scored.
    if (subtractors) {
      mog2->apply(frame.image, mog2Mask);
      knn->apply(frame.image, knnMask);
    }
    const int64_t number = clip.frameCount + 1;
    if (number < first || number > last) continue;
    // The number is padded to six digits: the clip's first frame looks for gt000001.png.
    const std::filesystem::path truth = folder / "gt" / cv::format("gt%06ld.png", long(number));
    if (!std::filesystem::exists(truth)) continue;
    // Their shadows (127) count as background, as the benchmark counts them.
    clip.scored.push_back({frame.image.clone(), cv::imread(truth.string(), cv::IMREAD_GRAYSCALE),
                           subtractors ? mog2Mask > 200 : cv::Mat(),
                           subtractors ? knnMask > 200 : cv::Mat()});
  }
  return clip;
}

// Adds one frame to the sums. found must be a 0 or 255 mask of the truth's size, as the bitwise
// ands below rely on it.
void Count(const cv::Mat& found, const cv::Mat& truth, Counts& counts) {
  const cv::Mat object = truth == Foreground;
  // Grey levels in neither mask, 85 and 170, add to no sum whatever the key says there.
  const cv::Mat empty = (truth == Background) | (truth == Shadow);
  const double hits = cv::countNonZero(found & object);
  counts.truePositives += hits;
  // Object pixels the key missed: 1000 in the truth with 900 hits leave 100.
  counts.falseNegatives += cv::countNonZero(object) - hits;
  counts.falsePositives += cv::countNonZero(found & empty);
}

// What a score does with the pixels the ground truth calls a shadow.
enum class TruthShadows {
  AsKeyed,   // counts them as the key has them
  TakenOut,  // takes them out of the key first: what a shadow remover that never erred would reach
};

// Keys the scored frames in clip order with the one keyer it is given, so anything that keyer
// carries from frame to frame carries on here. The keyer must have been made for KeyOutput::Matte.
Counts Score(const RealClip& clip, Keyer& keyer, TruthShadows shadows = TruthShadows::AsKeyed) {
  Counts counts;
  cv::Mat matte, found;
  const cv::Mat none;
  for (const ScoredFrame& scored : clip.scored) {
    keyer.Key(scored.image, none, matte);
    cv::extractChannel(matte, found, 0);
    // Cuts a soft matte at half: 127 becomes 0 and 128 becomes 255.
    found = found >= 128;
    // Clears pixels that could have counted as false positives and no object pixels, so recall
    // stays the same and precision can't fall.
    if (shadows == TruthShadows::TakenOut) found.setTo(0, scored.truth == Shadow);
    Count(found, scored.truth, counts);
  }
  return counts;
}

// mask picks which subtractor's stored masks to score. The clip must have been read with
// subtractors on, or those masks are empty.
Counts ScoreMasks(const RealClip& clip, cv::Mat ScoredFrame::*mask) {
  Counts counts;
  for (const ScoredFrame& scored : clip.scored) Count(scored.*mask, scored.truth, counts);
  return counts;
}

// One way of keying a clip: the options a user would give, as the render parses them.
struct Method {
  std::string name;
  std::function<void(Settings&)> options;
  TruthShadows shadows = TruthShadows::AsKeyed;
  bool live = false;  // the plate as a camera takes it: its first seconds, as they come
};

// Nobody watches the plate pass, and nothing stops it.
const Work Quiet;

// Makes a new keyer for each call, so nothing learnt at one threshold or by one method reaches the
// next score.
Counts KeyAs(const Settings& settings, const JobPlate& plate, const RealClip& clip,
             TruthShadows shadows = TruthShadows::AsKeyed) {
  Keyer keyer(plate.image, plate.noise, settings.threshold, settings.key, KeyOutput::Matte);
  if (!plate.look.empty()) keyer.KnowLooks(plate.look);
  return Score(clip, keyer, shadows);
}

// The column order must match the header printed by PrintRealFootageQuality.
std::string Row(const std::string& clip, const std::string& method, const Counts& counts) {
  return cv::format("| %s | %s | %.3f | %.3f | %.3f |\n", clip.c_str(), method.c_str(), counts.F(),
                    counts.Precision(), counts.Recall());
}

// Each new step alone on the plate's own samples: the median plate and the noise over every
// sample as they were, against the scene plate and the scene's noise.
std::string Steps(const RealClip& clip, const Settings& defaults) {
  // Read once for all the rows, so that they differ by plate, noise and settings and not by the
  // samples behind them.
  const ScenePlateSamples read = ReadScenePlateSamples(clip.path, clip.frameCount, Quiet);
  const cv::Mat median = MedianPlate(read.samples);
  const cv::Mat scene = MakeScenePlate(read.samples, read.motion).image;
  Settings hard = defaults;
  hard.key = KeySettings::Hard();
  hard.threshold = HardThreshold;
  const struct {
    const char* name;
    // A reference to one of the two Settings above, which outlive this array.
    const Settings& settings;
    cv::Mat plate, noise;
  } steps[] = {
      {"before: median plate, --hard", hard, median, cv::Mat()},
      {"before: median plate, noise over every sample", defaults, median,
       NoiseOverEverySample(read.samples, median)},
      {"scene plate alone, --hard", hard, scene, cv::Mat()},
      {"scene plate alone", defaults, scene, NoiseOverEverySample(read.samples, scene)},
      {"scene noise alone", defaults, median, PlateNoise(read.samples, median)},
  };
  std::string rows;
  for (const auto& step : steps) {
    Keyer keyer(step.plate, step.noise, step.settings.threshold, step.settings.key,
                KeyOutput::Matte);
    rows += Row(clip.name, cv::format("%s (T %d)", step.name, step.settings.threshold),
                Score(clip, keyer));
  }
  return rows;
}

}  // namespace

// Needs at least one sample, and every sample must be three-channel 8-bit and of the plate's size.
cv::Mat NoiseOverEverySample(const std::vector<cv::Mat>& samples, const cv::Mat& plate) {
  const int count = static_cast<int>(samples.size());
  cv::Mat noise(plate.size(), CV_8UC1);
  std::vector<uchar> values(count);
  for (int y = 0; y < plate.rows; ++y) {
    for (int x = 0; x < plate.cols; ++x) {
      const cv::Vec3b p = plate.at<cv::Vec3b>(y, x);
      for (int i = 0; i < count; ++i) {
        // The distance is that of the channel that differs most: a sample of (100, 120, 90) on a
        // plate of (98, 125, 90) gives 5.
        const cv::Vec3b s = samples[i].at<cv::Vec3b>(y, x);
        values[i] = static_cast<uchar>(
            std::max({std::abs(s[0] - p[0]), std::abs(s[1] - p[1]), std::abs(s[2] - p[2])}));
      }
      // Takes the lower middle for an even count: index 1 of 4, index 2 of 5. Differences 2, 3,
      // 40, 4, 2 give 3, so one passing subject does not raise the noise. The reordering does no
      // harm, as values is refilled for each pixel.
      std::nth_element(values.begin(), values.begin() + (count - 1) / 2, values.end());
      noise.at<uchar>(y, x) = values[(count - 1) / 2];
    }
  }
  // An empty kernel stands for OpenCV's default 3×3 square.
  cv::dilate(noise, noise, cv::Mat());
  return noise;
}

// The clips' folders, in name order; none when folder is missing.
std::vector<std::filesystem::path> ClipFolders(const std::string& folder) {
  std::vector<std::filesystem::path> folders;
  if (!std::filesystem::is_directory(folder)) return folders;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (std::filesystem::exists(entry.path() / "clip.mkv")) folders.push_back(entry.path());
  }
  // Directory iteration has no promised order; sorting keeps the table's rows and the set's
  // indexes the same from run to run.
  std::sort(folders.begin(), folders.end());
  return folders;
}

RealFootageSet ReadRealFootage(const std::string& folder) {
  struct Keyed {
    RealClip clip;
    JobPlate plate;
  };
  // Shared with the callable returned in the set, which keeps the clips alive after this function
  // ends; copies of it share the same frames.
  auto clips = std::make_shared<std::vector<Keyed>>();
  RealFootageSet set;
  for (const std::filesystem::path& path : ClipFolders(folder)) {
    RealClip clip = ReadClip(path, false);
    JobPlate plate = BuildPlate(Settings(), clip.path, clip.frameCount, Quiet);
    // Copied before the move below empties clip. Both lists grow together, so names[i] belongs to
    // clip i.
    set.names.push_back(clip.name);
    clips->push_back({std::move(clip), std::move(plate)});
  }
  // index is not checked and must be below names.size(). The plate stays the one built with
  // default settings, whatever settings are passed.
  set.f = [clips](size_t index, int threshold, const KeySettings& settings) {
    const Keyed& keyed = (*clips)[index];
    Keyer keyer(keyed.plate.image, keyed.plate.noise, threshold, settings, KeyOutput::Matte);
    if (!keyed.plate.look.empty()) keyer.KnowLooks(keyed.plate.look);
    return Score(keyed.clip, keyer).F();
  };
  return set;
}

void PrintRealFootageQuality(const std::string& folder) {
  const std::vector<std::filesystem::path> folders = ClipFolders(folder);
  if (folders.empty()) {
    std::printf("No real footage in «%s»: set FONDILUX_FOOTAGE to its folder.\n", folder.c_str());
    return;
  }

  const std::vector<Method> methods = {
      {"defaults", [](Settings&) {}},
      {"--hard",
       [](Settings& s) {
         s.key = KeySettings::Hard();
         s.threshold = HardThreshold;
       }},
      {"--shadows remove", [](Settings& s) { s.key.shadows = ShadowMode::Remove; }},
      {"--adapt", [](Settings& s) { s.key.adapt = true; }},
      {"as a camera (its first 3 s; --adapt)", [](Settings& s) { s.key.adapt = true; },
       TruthShadows::AsKeyed, true},
      {"defaults, the ground truth's shadows taken out of their key", [](Settings&) {},
       TruthShadows::TakenOut},
  };
  const std::vector<int> thresholds = {8, 10, 14, 18, 22, 26, 30, 36, 44};

  BeginTable("real-footage");
  std::printf("| clip | method | F | precision | recall |\n|---|---|---:|---:|---:|\n");
  std::vector<std::string> sweeps;
  for (const std::filesystem::path& path : folders) {
    // Progress goes to stderr, which keeps the table on standard output whole.
    std::fprintf(stderr, "Reading %s...\n", path.filename().c_str());
    // Reads with the subtractors on, for the MOG2 and KNN rows at the end of each clip.
    const RealClip clip = ReadClip(path, true);
    for (const Method& method : methods) {
      Settings settings;
      method.options(settings);
      InputFile source(clip.path);
      // The live plate is taken from the opened source, the other from the clip's path and its
      // full frame count.
      const JobPlate plate = method.live ? BuildLivePlate(settings, source, Quiet)
                                         : BuildPlate(settings, clip.path, clip.frameCount, Quiet);
      std::printf("%s",
                  Row(clip.name, cv::format("%s (T %d)", method.name.c_str(), settings.threshold),
                      KeyAs(settings, plate, clip, method.shadows))
                      .c_str());
      if (plate.unseenShare > 0) {
        // The share is a fraction: 0.031 prints as 3.1%.
        std::fprintf(stderr, "%s: %.1f%% of the frame never seen still\n", clip.name.c_str(),
                     100 * plate.unseenShare);
      }
      std::string sweep = clip.name + ", " + method.name + ":";
      for (int threshold : thresholds) {
        // Overwrites the method's own threshold, so the table row has to be printed before this
        // loop. The plate is not rebuilt: the sweep varies the keying alone.
        settings.threshold = threshold;
        sweep +=
            cv::format(" T %d %.3f", threshold, KeyAs(settings, plate, clip, method.shadows).F());
      }
      // Held back until the table is closed, as these lines would break up its rows.
      sweeps.push_back(sweep);
    }
    std::printf("%s", Steps(clip, Settings()).c_str());
    std::printf(
        "%s",
        Row(clip.name, "OpenCV MOG2 (its defaults)", ScoreMasks(clip, &ScoredFrame::mog2)).c_str());
    std::printf(
        "%s",
        Row(clip.name, "OpenCV KNN (its defaults)", ScoreMasks(clip, &ScoredFrame::knn)).c_str());
  }
  EndTable();
  std::printf("\nF against the threshold:\n");
  for (const std::string& sweep : sweeps) std::printf("- %s\n", sweep.c_str());
}
