// How clean the keys are, on clips whose true alpha is known: each method at its best setting
// from a small sweep, then its speed at 1080p through the keying stage alone. Prints a markdown
// table and whether the clean-up defaults reach their goals.
//   F          F-measure of the binary key (alpha >= 0.5 is foreground) against the truth's
//   MAE        mean absolute alpha error over the frame
//   edge MAE   the same within 3 pixels of the true edges
//   flicker    mean change of alpha from frame to frame where the true alpha does not change
//   1080p fps  frames keyed per second through the keying stage alone, frames already decoded
//   1080p CPU ms  processor time per frame over all threads: what a busy machine cannot hide
// The best setting has the highest F; of those within 0.01 of it, the lowest edge MAE. The hard
// key keys against the running mean of the clean frames, as the window program does; each
// clean-up step is measured alone on top of it, then the defaults as they ship, then the best
// combination for this clip alone, found one parameter at a time from the defaults. MOG2 and KNN
// learn the clean frames first and count shadows as background.
// Given the real footage's folder, it first keys those videos as the render does (RealFootage.h);
// then a clip of a subject who stays, keyed with the plate the render builds from it; last, the
// defaults chosen over every set together, real and made (what the defaults are chosen from).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include "Camouflage.h"
#include "CleanSetting.h"
#include "DocsTable.h"
#include "EdgeQuality.h"
#include "GroundTruth.h"
#include "RealFootage.h"
#include "matte/CleanKey.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"
#include "render/PlatePass.h"
#include "render/Settings.h"

namespace {

constexpr int CleanFrames = 30;
constexpr int ClipFrames = 100;
constexpr double FTolerance = 0.01;

using KeyFunction = std::function<void(const cv::Mat& frame, cv::Mat& alpha)>;

// What every method is measured against, made once per clip.
struct Truth {
  std::vector<cv::Mat> foreground;  // true alpha >= 0.5
  std::vector<cv::Mat> band;        // within 3 pixels of a true edge
  std::vector<cv::Mat> steady;      // true alpha the same as in the frame before
};

Truth MakeTruth(const GroundTruthClip& clip) {
  Truth truth;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
  for (size_t i = 0; i < clip.alphas.size(); ++i) {
    const cv::Mat& alpha = clip.alphas[i];
    cv::Mat foreground = alpha >= 0.5f, edges;
    cv::morphologyEx(foreground, edges, cv::MORPH_GRADIENT, cv::Mat());
    edges |= (alpha > 0) & (alpha < 1);
    cv::Mat band;
    cv::dilate(edges, band, square);
    truth.foreground.push_back(foreground);
    truth.band.push_back(band);
    truth.steady.push_back(i == 0 ? cv::Mat() : cv::Mat(alpha == clip.alphas[i - 1]));
  }
  return truth;
}

// A clip with what every method is measured against and what a CleanKey needs from its clean
// frames, made once.
struct Footage {
  GroundTruthClip clip;
  Truth truth;
  cv::Mat plate, noise;
};

Footage MakeFootage(cv::Size size, int cleanCount, int frameCount, int seed,
                    CastShadow shadow = CastShadow::Soft, Tree tree = Tree::Dark) {
  Footage footage{
      MakeGroundTruthClip(size, cleanCount, frameCount, seed, Walk::Across, shadow, tree),
      {},
      {},
      {}};
  footage.truth = MakeTruth(footage.clip);
  RunningMeanPlate mean;
  for (const cv::Mat& frame : footage.clip.clean) mean.Add(frame);
  footage.plate = mean.Plate();
  footage.noise = PlateNoise(footage.clip.clean, footage.plate);
  return footage;
}

struct Scores {
  double f = 0, mae = 0, edgeMae = 0, flicker = 0;
};

Scores Score(const Footage& footage, const KeyFunction& key) {
  const GroundTruthClip& clip = footage.clip;
  const Truth& truth = footage.truth;
  double truePositives = 0, falsePositives = 0, falseNegatives = 0;
  double error = 0, pixels = 0, edgeError = 0, edgePixels = 0, change = 0, steadyPixels = 0;
  cv::Mat alpha, previous, found, difference;
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    key(clip.frames[i], alpha);
    found = alpha >= 128;
    const double hits = cv::countNonZero(found & truth.foreground[i]);
    truePositives += hits;
    falsePositives += cv::countNonZero(found) - hits;
    falseNegatives += cv::countNonZero(truth.foreground[i]) - hits;
    cv::Mat estimate;
    alpha.convertTo(estimate, CV_32F, 1.0 / 255);
    cv::absdiff(estimate, clip.alphas[i], difference);
    error += cv::sum(difference)[0];
    pixels += difference.total();
    edgeError += cv::sum(difference.setTo(0, ~truth.band[i]))[0];
    edgePixels += cv::countNonZero(truth.band[i]);
    if (i > 0) {
      cv::absdiff(alpha, previous, difference);
      change += cv::sum(difference.setTo(0, ~truth.steady[i]))[0] / 255;
      steadyPixels += cv::countNonZero(truth.steady[i]);
    }
    alpha.copyTo(previous);
  }
  Scores scores;
  scores.f = 2 * truePositives / (2 * truePositives + falsePositives + falseNegatives);
  scores.mae = error / pixels;
  scores.edgeMae = edgeError / edgePixels;
  scores.flicker = change / steadyPixels;
  return scores;
}

bool Better(const Scores& a, const Scores& b) {
  if (a.f > b.f + FTolerance) return true;
  if (b.f > a.f + FTolerance) return false;
  return a.edgeMae < b.edgeMae;
}

// One setting of a method: its name for the table and a maker of a fresh key for a clip (fresh
// because the learning subtractors keep state from frame to frame).
struct Setting {
  std::string name;
  std::function<KeyFunction(const Footage&)> make;
};

struct Speed {
  double fps = 0;
  double cpuMs = 0;  // processor time per frame, all threads together
};

struct Result {
  std::string method;
  Setting setting;
  Scores scores;
  Speed speed;
};

Setting MakeCleanSetting(const CleanSetting& c) {
  return {Describe(c), [c](const Footage& footage) -> KeyFunction {
            auto key =
                std::make_shared<CleanKey>(footage.plate, footage.noise, c.threshold, c.settings);
            return [key](const cv::Mat& frame, cv::Mat& alpha) { key->Alpha(frame, alpha); };
          }};
}

// MOG2 or KNN, taught the clean frames first as the plate is, with shadows counted as background.
Setting MakeSubtractorSetting(const std::string& name,
                              std::function<cv::Ptr<cv::BackgroundSubtractor>()> create) {
  return {name, [create](const Footage& footage) -> KeyFunction {
            cv::Ptr<cv::BackgroundSubtractor> subtractor = create();
            cv::Mat mask;
            for (const cv::Mat& frame : footage.clip.clean) subtractor->apply(frame, mask);
            return [subtractor](const cv::Mat& frame, cv::Mat& alpha) {
              subtractor->apply(frame, alpha);
              cv::threshold(alpha, alpha, 200, 255, cv::THRESH_BINARY);
            };
          }};
}

Result Best(const std::string& method, const std::vector<Setting>& settings,
            const Footage& footage) {
  Result best{method, settings.front(), {}, {}};
  bool first = true;
  for (const Setting& setting : settings) {
    const Scores scores = Score(footage, setting.make(footage));
    if (first || Better(scores, best.scores)) best = {method, setting, scores, {}};
    first = false;
  }
  std::fprintf(stderr, "%-14s best of %2zu: %s\n", method.c_str(), settings.size(),
               best.setting.name.c_str());
  return best;
}

Speed Time(const Footage& footage, const KeyFunction& key) {
  const GroundTruthClip& clip = footage.clip;
  using Clock = std::chrono::steady_clock;
  cv::Mat alpha;
  key(clip.frames.front(), alpha);
  const Clock::time_point start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  int frames = 0;
  double seconds = 0;
  while (seconds < 1.5 || frames < 10) {
    key(clip.frames[frames % clip.frames.size()], alpha);
    ++frames;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return {frames / seconds, 1000.0 * (std::clock() - cpuStart) / CLOCKS_PER_SEC / frames};
}

std::vector<Setting> CleanSweep(const std::vector<int>& thresholds,
                                const std::vector<KeySettings>& variants) {
  std::vector<Setting> settings;
  for (int t : thresholds) {
    for (const KeySettings& s : variants) settings.push_back(MakeCleanSetting({t, s}));
  }
  return settings;
}

// A subject in view 90% of the time after a 2-second empty opening (50 of 500 frames at 25 a
// second), never quite still, with the plate and noise the render builds from the clip itself.
struct StaysClip {
  Footage footage;
  std::vector<cv::Mat> samples;  // the automatic plate's
  cv::Mat median;                // the median plate of the same samples, as it was before
  double unseenShare = 0;
  cv::Mat empty;  // the running mean of the empty scene's own frames
};

constexpr int StaysOpening = 50;

// The samples the render's automatic plate takes from frames, each with its SampleMotion.
void SampleAsThePlatePass(const std::vector<cv::Mat>& frames, std::vector<cv::Mat>& samples,
                          std::vector<cv::Mat>& motion) {
  for (const int64_t k : ScenePlateSampleIndices(static_cast<int64_t>(frames.size()))) {
    samples.push_back(frames[k]);
    const auto motionTo = [&](int64_t other) {
      if (other < 0 || other >= static_cast<int64_t>(frames.size())) return cv::Mat();
      return other < k ? SceneMotion(frames[other], frames[k])
                       : SceneMotion(frames[k], frames[other]);
    };
    motion.push_back(
        SampleMotion(motionTo(k + SoonGap), motionTo(k - LongGap), motionTo(k + LongGap)));
  }
}

StaysClip MakeStaysClip(Walk walk) {
  std::fprintf(stderr, "Making the clip of a subject who stays...\n");
  StaysClip stays{
      {MakeGroundTruthClip({320, 180}, StaysOpening, 500, 9, walk), {}, {}, {}}, {}, {}, 0, {}};
  Footage& footage = stays.footage;
  footage.truth = MakeTruth(footage.clip);
  std::vector<cv::Mat> motion;
  SampleAsThePlatePass(footage.clip.frames, stays.samples, motion);
  const ScenePlate scene = MakeScenePlate(stays.samples, motion);
  footage.plate = scene.image;
  footage.noise = PlateNoise(stays.samples, scene.image);
  stays.unseenShare = scene.unseenShare;
  stays.median = MedianPlate(stays.samples);
  RunningMeanPlate empty;
  for (const cv::Mat& frame : footage.clip.clean) empty.Add(frame);
  stays.empty = empty.Plate();
  return stays;
}

// Before and now, each step alone, and the plate from the empty opening for comparison; with how
// much of each plate is off the empty scene.
void PrintSubjectWhoStays(const StaysClip& stays, const std::string& how, const char* table) {
  const std::vector<cv::Mat>& frames = stays.footage.clip.frames;
  RunningMeanPlate opening;
  const std::vector<cv::Mat> openingFrames(frames.begin(), frames.begin() + StaysOpening);
  for (const cv::Mat& frame : openingFrames) opening.Add(frame);
  const std::vector<cv::Mat>& samples = stays.samples;
  const cv::Mat& scene = stays.footage.plate;

  const CleanSetting defaults{CleanThreshold, KeySettings()};
  const CleanSetting hard{HardThreshold, KeySettings::Hard()};
  const struct {
    std::string name;
    const CleanSetting& setting;
    cv::Mat plate, noise;
  } methods[] = {
      {"defaults", defaults, scene, stays.footage.noise},
      {"--hard", hard, scene, cv::Mat()},
      {"before: median plate, --hard", hard, stays.median, cv::Mat()},
      {"before: median plate, noise over every sample", defaults, stays.median,
       NoiseOverEverySample(samples, stays.median)},
      {"scene plate alone", defaults, scene, NoiseOverEverySample(samples, scene)},
      {"scene noise alone", defaults, stays.median, PlateNoise(samples, stays.median)},
      {"plate from the opening (--plate-frames 0-49)", defaults, opening.Plate(),
       PlateNoise(openingFrames, opening.Plate())},
  };
  std::printf(
      "\nA subject in view 90%% of the time after a 2-second empty opening, %s (320 × 180; plate "
      "off: share of the frame more than %d from the empty scene in a channel):\n\n",
      how.c_str(), HardThreshold);
  BeginTable(table);
  std::printf(
      "| method | setting | F | edge MAE | flicker | plate off |\n|---|---|---:|---:|---:|---:|\n");
  Footage footage = stays.footage;
  for (const auto& method : methods) {
    footage.plate = method.plate;
    footage.noise = method.noise;
    const Scores scores = Score(footage, MakeCleanSetting(method.setting).make(footage));
    cv::Mat difference;
    cv::absdiff(method.plate, stays.empty, difference);
    std::vector<cv::Mat> channels;
    cv::split(difference, channels);
    const cv::Mat largest = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    const double off = cv::countNonZero(largest > HardThreshold) / double(largest.total());
    std::printf("| %s | %s | %.3f | %.3f | %.5f | %.1f%% |\n", method.name.c_str(),
                Describe(method.setting).c_str(), scores.f, scores.edgeMae, scores.flicker,
                100 * off);
  }
  EndTable();
  std::printf("\nThe scene plate: %.1f%% of the frame never seen still.\n",
              100 * stays.unseenShare);
}

// The camera's light changing under the same scene: every frame, the subject too, goes through
// the gain and offset a camera's automatic exposure and white balance would apply, while the plate
// stays as the clean frames made it.
struct LightChange {
  std::string name;
  std::function<double(double progress)> gain;  // of the whole frame, 0 at the start, 1 at the end
  cv::Scalar whiteBalance;                      // per channel, reached in step with the gain
};

Footage UnderLight(const Footage& footage, const LightChange& change) {
  Footage lit = footage;
  const auto& frames = footage.clip.frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    const double amount = change.gain(double(i) / (frames.size() - 1));
    cv::Scalar gain;
    for (int c = 0; c < 3; ++c) gain[c] = 1 + amount * (change.whiteBalance[c] - 1);
    cv::Mat frame;
    frames[i].convertTo(frame, CV_32FC3);
    cv::multiply(frame, gain, frame);
    // A new buffer: the copied clip's frames still share the original's pixels.
    lit.clip.frames[i] = cv::Mat();
    frame.convertTo(lit.clip.frames[i], CV_8UC3);
  }
  return lit;
}

void PrintLightChanges(const Footage& footage) {
  const std::vector<LightChange> changes = {
      {"exposure step at mid-clip (+15%, warmer)",
       [](double p) { return p < 0.5 ? 0.0 : 1.0; },
       {1.08, 1.15, 1.24}},
      {"exposure ramp over the clip (+25%)", [](double p) { return p; }, {1.25, 1.25, 1.25}},
      {"white balance step at mid-clip (cooler)",
       [](double p) { return p < 0.5 ? 0.0 : 1.0; },
       {1.18, 1.0, 0.86}},
      {"light dimming slowly (−12%)", [](double p) { return p; }, {0.88, 0.88, 0.88}},
  };
  KeySettings noExposure;
  noExposure.exposure = false;
  KeySettings adapt;
  adapt.adapt = true;
  const std::vector<std::pair<std::string, CleanSetting>> methods = {
      {"defaults", {CleanThreshold, KeySettings()}},
      {"--no-exposure", {CleanThreshold, noExposure}},
      {"--adapt", {CleanThreshold, adapt}},
      {"--hard", {HardThreshold, KeySettings::Hard()}},
  };
  std::printf("\nThe camera's light changing under the scene (F; 640 × 360, %d frames):\n\n",
              ClipFrames);
  BeginTable("light-changes");
  std::printf("| change |");
  for (const auto& method : methods) std::printf(" %s |", method.first.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < methods.size(); ++i) std::printf("---:|");
  std::printf("\n| none |");
  for (const auto& method : methods) {
    std::printf(" %.3f |", Score(footage, MakeCleanSetting(method.second).make(footage)).f);
  }
  for (const LightChange& change : changes) {
    const Footage lit = UnderLight(footage, change);
    std::printf("\n| %s |", change.name.c_str());
    for (const auto& method : methods) {
      std::printf(" %.3f |", Score(lit, MakeCleanSetting(method.second).make(lit)).f);
    }
  }
  std::printf("\n");
  EndTable();
}

// The figure's shadow, which the true alpha counts as the scene: soft as in the clip above, and
// hard, as in sunlight.
void PrintCastShadows(const Footage& soft) {
  const Footage hard =
      MakeFootage(soft.clip.frames.front().size(), CleanFrames, ClipFrames, 7, CastShadow::Hard);
  KeySettings remove;
  remove.shadows = ShadowMode::Remove;
  const std::vector<std::pair<std::string, CleanSetting>> methods = {
      {"defaults (keep)", {CleanThreshold, KeySettings()}},
      {"--shadows remove", {CleanThreshold, remove}},
      {"--hard", {HardThreshold, KeySettings::Hard()}},
  };
  std::printf("\nThe figure's shadow on the floor (F; 640 × 360, %d frames):\n\n", ClipFrames);
  BeginTable("cast-shadows");
  std::printf("| shadow |");
  for (const auto& method : methods) std::printf(" %s |", method.first.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < methods.size(); ++i) std::printf("---:|");
  for (const auto& [name, footage] :
       {std::pair<const char*, const Footage*>{"soft, a third darker", &soft},
        {"hard, half as bright, cast to one side", &hard}}) {
    std::printf("\n| %s |", name);
    for (const auto& method : methods) {
      std::printf(" %.3f |", Score(*footage, MakeCleanSetting(method.second).make(*footage)).f);
    }
  }
  std::printf("\n");
  EndTable();
}

// The wall time of the automatic plate's work at 1080p once its frames are
// decoded, on as many samples as a long clip gives it: the scene plate, its noise map, and the
// median plate it replaced.
void PrintPlateTiming(const Footage& large) {
  std::vector<cv::Mat> frames = large.clip.clean;
  frames.insert(frames.end(), large.clip.frames.begin(), large.clip.frames.end());
  std::vector<cv::Mat> samples, motion;
  const size_t count = ScenePlateSampleIndices(100000).size();
  for (size_t i = 0; i < count; ++i) {
    samples.push_back(frames[i % frames.size()]);
    motion.push_back(SceneMotion(samples.back(), frames[(i + 1) % frames.size()]));
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  cv::Mat plate;
  const double scene = seconds([&] { plate = MakeScenePlate(samples, motion).image; });
  const double noise = seconds([&] { PlateNoise(samples, plate); });
  const double median = seconds([&] { MedianPlate(samples); });
  const cv::Mat everywhere(plate.size(), CV_8UC1, cv::Scalar(255));
  const double looks = seconds([&] { SceneLooks(samples, plate, everywhere); });
  // A camera's plate: the median of 31 samples, where they move, the scene's looks there.
  const std::vector<cv::Mat> first(samples.begin(), samples.begin() + MedianPlateSamples);
  const std::vector<cv::Mat> firstMotion(motion.begin(), motion.begin() + MedianPlateSamples);
  const double live = seconds([&] {
    const cv::Mat livePlate = MedianPlate(first);
    MakeScenePlate(first, firstMotion);
    SceneLooks(first, livePlate, everywhere, LiveLookVisits);
  });
  std::printf(
      "\nThe automatic plate at 1080p on %zu decoded samples: scene plate %.2f s, noise "
      "map %.2f s (the median plate it replaced: %.2f s), the scene's looks sought over the "
      "whole frame %.2f s. A camera's plate on %d samples, with its looks sought "
      "over the whole frame: %.2f s.\n",
      count, scene, noise, median, looks, MedianPlateSamples, live);
}

// The goal on each real clip.
constexpr double RealGoal = 0.95;

// The threshold and clean-up with the best mean F over every set, real and made, with the goal
// met on each real clip, one parameter at a time from the shipped defaults, twice over: what the
// defaults are chosen from.
void PrintJointDefaults(const std::string& footageFolder, const Footage& across,
                        const StaysClip& stays) {
  std::fprintf(stderr, "Choosing the defaults over every set...\n");
  const RealFootageSet real = ReadRealFootage(footageFolder);
  std::vector<std::string> names = {"made: crossing", "made: stays"};
  names.insert(names.end(), real.names.begin(), real.names.end());
  const auto scores = [&](const CleanSetting& c) {
    std::vector<double> f = {Score(across, MakeCleanSetting(c).make(across)).f,
                             Score(stays.footage, MakeCleanSetting(c).make(stays.footage)).f};
    for (size_t i = 0; i < real.names.size(); ++i) f.push_back(real.f(i, c.threshold, c.settings));
    return f;
  };
  // The mean F, less ten times any shortfall of a real clip below the goal of 0.95: the goal
  // binds first, then the mean decides.
  std::map<std::string, double> seen;
  const auto mean = [&](const CleanSetting& c) {
    const std::string key = Describe(c);
    if (seen.count(key) == 0) {
      const std::vector<double> f = scores(c);
      double shortfall = 0;
      for (size_t i = 2; i < f.size(); ++i) shortfall += std::max(0.0, RealGoal - f[i]);
      seen[key] = std::accumulate(f.begin(), f.end(), 0.0) / f.size() - 10 * shortfall;
    }
    return seen[key];
  };
  const Settings shipped;
  const CleanSetting chosen = OneAtATime(
      {shipped.threshold, shipped.key},
      {
          {{14, 18, 22, 26, 30, 34, 38},
           [](CleanSetting& c, double v) { c.threshold = static_cast<int>(v); }},
          {{0, 2, 2.5, 3, 4, 5},
           [](CleanSetting& c, double v) {
             c.settings.noiseAware = v > 0;
             c.settings.noiseScale = v > 0 ? v : c.settings.noiseScale;
           }},
          {{0, 1, 2, 3, 4},
           [](CleanSetting& c, double v) { c.settings.notchReach = static_cast<int>(v); }},
          {{0.2, 0.3, 0.4, 0.5, 0.7}, [](CleanSetting& c, double v) { c.settings.weakShare = v; }},
          {{0, 20, 50, 100, 200, 400},
           [](CleanSetting& c, double v) { c.settings.despeckle = static_cast<int>(v); }},
          {{0, 1, 2, 4},
           [](CleanSetting& c, double v) { c.settings.refine = static_cast<int>(v); }},
      },
      2, [&](const CleanSetting& a, const CleanSetting& b) { return mean(a) > mean(b) + 1e-4; });
  std::printf(
      "\nThe defaults over every set (F; the mean decides, once each real clip reaches %.2f):"
      "\n\n",
      RealGoal);
  BeginTable("defaults-over-every-set");
  std::printf("| setting |");
  for (const std::string& name : names) std::printf(" %s |", name.c_str());
  std::printf(" mean |\n|---|");
  for (size_t i = 0; i <= names.size(); ++i) std::printf("---:|");
  std::printf("\n");
  CleanSetting hard{HardThreshold, KeySettings::Hard()};
  for (const auto& [label, c] :
       {std::pair<std::string, CleanSetting>{"shipped", {shipped.threshold, shipped.key}},
        {"best", chosen},
        {"--hard", hard}}) {
    const std::vector<double> f = scores(c);
    std::printf("| %s: %s |", label.c_str(), Describe(c).c_str());
    for (const double value : f) std::printf(" %.3f |", value);
    std::printf(" %.3f |\n", std::accumulate(f.begin(), f.end(), 0.0) / f.size());
  }
  EndTable();
}

// Leaves in gusts against a bright sky, the figure crossing in front of them, keyed with the
// defaults against the plate the render's automatic pass would build from the whole clip (its
// empty opening and the crossing), alone and with the scene's other looks; then as a live source
// would, against the median of the empty opening's samples and the looks they show; each also with
// --adapt.
void PrintTreesAgainstSky() {
  const cv::Size size(640, 360);
  constexpr int Clean = 60;
  Footage footage = MakeFootage(size, Clean, ClipFrames, 7, CastShadow::Soft, Tree::AgainstSky);
  std::vector<cv::Mat> frames = footage.clip.clean;
  frames.insert(frames.end(), footage.clip.frames.begin(), footage.clip.frames.end());
  std::vector<cv::Mat> samples, motion;
  SampleAsThePlatePass(frames, samples, motion);
  const ScenePlate scene = MakeScenePlate(samples, motion);
  const cv::Mat sceneNoise = PlateNoise(samples, scene.image);
  const std::vector<cv::Mat> sceneLooks = SceneLooks(samples, scene.image, scene.unseen);
  // As BuildLivePlate takes it: each sample's motion to the frame SoonGap after it, within the
  // opening.
  std::vector<cv::Mat> opening, openingMotion;
  for (const int64_t k : PlateSampleIndices(Clean, MedianPlateSamples)) {
    opening.push_back(footage.clip.clean[k]);
    if (k + SoonGap < Clean) {
      openingMotion.push_back(SceneMotion(opening.back(), footage.clip.clean[k + SoonGap]));
    }
  }
  const cv::Mat live = MedianPlate(opening);
  const cv::Mat liveNoise = PlateNoise(opening, live);
  const cv::Mat liveUnseen =
      MakeScenePlate({opening.begin(), opening.begin() + openingMotion.size()}, openingMotion)
          .unseen;
  const std::vector<cv::Mat> liveLooks = SceneLooks(opening, live, liveUnseen, LiveLookVisits);
  KeySettings adapt;
  adapt.adapt = true;
  struct Row {
    const char* name;
    const cv::Mat& plate;
    const cv::Mat& noise;
    std::vector<cv::Mat> looks;
    KeySettings settings;
  };
  const std::pair<const char*, std::vector<Row>> tables[] = {
      {"trees-against-sky",
       {{"one look", scene.image, sceneNoise, {}, KeySettings()},
        {"with the scene's other looks", scene.image, sceneNoise, sceneLooks, KeySettings()}}},
      {"trees-live",
       {{"the clip's, with its looks, --adapt", scene.image, sceneNoise, sceneLooks, adapt},
        {"a camera's, one look", live, liveNoise, {}, KeySettings()},
        {"a camera's, one look, --adapt", live, liveNoise, {}, adapt},
        {"a camera's, with its looks", live, liveNoise, liveLooks, KeySettings()},
        {"a camera's, with its looks, --adapt", live, liveNoise, liveLooks, adapt}}},
  };
  const cv::Rect tree = TreeArea(size, Tree::AgainstSky);
  std::printf(
      "\nLeaves in gusts against a bright sky (640 × 360, %d clean frames, %d keyed; the "
      "tree is %.0f%% of the frame):\n\n",
      Clean, ClipFrames, 100.0 * tree.area() / size.area());
  for (const auto& [table, rows] : tables) {
    BeginTable(table);
    std::printf(
        "| plate | F | recall | false on the tree | flicker |\n|---|---:|---:|---:|---:|\n");
    for (const auto& row : rows) {
      const auto make = [&] {
        auto key = std::make_shared<CleanKey>(row.plate, row.noise, CleanThreshold, row.settings);
        key->KnowLooks(row.looks);
        return key;
      };
      const auto key = make();
      const Scores scores =
          Score(footage, [key](const cv::Mat& frame, cv::Mat& alpha) { key->Alpha(frame, alpha); });
      const auto again = make();
      double hits = 0, truth = 0, falseOnTree = 0;
      cv::Mat alpha;
      for (size_t i = 0; i < footage.clip.frames.size(); ++i) {
        again->Alpha(footage.clip.frames[i], alpha);
        const cv::Mat found = alpha >= 128;
        hits += cv::countNonZero(found & footage.truth.foreground[i]);
        truth += cv::countNonZero(footage.truth.foreground[i]);
        falseOnTree += cv::countNonZero((found & ~footage.truth.foreground[i])(tree));
      }
      std::printf("| %s | %.3f | %.3f | %.2f%% | %.4f |\n", row.name, scores.f, hits / truth,
                  100 * falseOnTree / (double(tree.area()) * footage.clip.frames.size()),
                  scores.flicker);
    }
    EndTable();
  }
}

// PrintCamouflage's rows for one T-shirt.
void PrintCamouflageRows(double shade) {
  std::fprintf(stderr, "Making the camouflage clip...\n");
  Footage footage{MakeCamouflageClip({640, 360}, CleanFrames, ClipFrames, 11, shade), {}, {}, {}};
  footage.truth = MakeTruth(footage.clip);
  RunningMeanPlate mean;
  for (const cv::Mat& frame : footage.clip.clean) mean.Add(frame);
  footage.plate = mean.Plate();
  footage.noise = PlateNoise(footage.clip.clean, footage.plate);
  std::vector<cv::Mat> inside, gap;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
  for (size_t i = 0; i < footage.clip.alphas.size(); ++i) {
    // The outline filled: everything the scene around the subject does not reach.
    const cv::Mat& subject = footage.truth.foreground[i];
    cv::Mat outside = ~subject;
    cv::floodFill(outside, cv::Point(0, 0), 128);
    const cv::Mat filled = outside != 128;
    cv::Mat inner;
    cv::erode(filled, inner, square);
    inside.push_back(inner & subject);
    gap.push_back(filled & (footage.clip.alphas[i] == 0.0f));
  }
  const KeySettings hard = KeySettings::Hard();
  const auto step = [&](const std::function<void(KeySettings&)>& change) {
    KeySettings s = hard;
    change(s);
    return s;
  };
  const std::pair<std::string, CleanSetting> rows[] = {
      {"--hard", {HardThreshold, hard}},
      {"noise map alone", {CleanThreshold, step([](KeySettings& s) { s.noiseAware = true; })}},
      {"notches alone",
       {CleanThreshold, step([](KeySettings& s) { s.notchReach = KeySettings().notchReach; })}},
      {"despeckle alone",
       {CleanThreshold, step([](KeySettings& s) { s.despeckle = KeySettings().despeckle; })}},
      {"refine alone",
       {CleanThreshold, step([](KeySettings& s) { s.refine = KeySettings().refine; })}},
      {"holes alone",
       {CleanThreshold, step([](KeySettings& s) { s.holeWindow = KeySettings().holeWindow; })}},
      {"defaults before holes",
       {CleanThreshold,
        [] {
          KeySettings s;
          s.holeWindow = 0;
          return s;
        }()}},
      {"defaults", {CleanThreshold, KeySettings()}},
  };
  for (const auto& [name, setting] : rows) {
    const KeyFunction key = MakeCleanSetting(setting).make(footage);
    const Scores scores = Score(footage, key);
    const KeyFunction again = MakeCleanSetting(setting).make(footage);
    double holes = 0, insideArea = 0, open = 0, gapArea = 0;
    cv::Mat alpha;
    for (size_t i = 0; i < footage.clip.frames.size(); ++i) {
      again(footage.clip.frames[i], alpha);
      const cv::Mat scene = alpha < 128;
      holes += cv::countNonZero(scene & inside[i]);
      insideArea += cv::countNonZero(inside[i]);
      open += cv::countNonZero(scene & gap[i]);
      gapArea += cv::countNonZero(gap[i]);
    }
    std::printf("| %s | %s | %.3f | %.1f%% | %.1f%% | %.4f |\n",
                shade == 1 ? "as made" : "two thirds as far", name.c_str(), scores.f,
                100 * holes / insideArea, 100 * open / gapArea, scores.flicker);
  }
}

// The figure in a T-shirt of the wall's colour, keyed against the running mean of the empty wall:
// how much of the subject's inside comes out as scene (holes: the true subject more than 3 pixels
// inside its filled outline), and how much of the wall seen through the crook of the arm stays
// scene (the gap open), for the hard key, each step alone on it, and the defaults; with the
// T-shirt as made and two thirds as far from the wall.
void PrintCamouflage() {
  std::printf(
      "\nCamouflage: a T-shirt of the wall's colour, the wall seen through the crook of an arm "
      "(640 × 360, %d clean frames, %d keyed):\n\n",
      CleanFrames, ClipFrames);
  BeginTable("camouflage");
  std::printf(
      "| T-shirt | key | F | holes | gap open | flicker |\n|---|---|---:|---:|---:|---:|\n");
  for (const double shade : {1.0, 2.0 / 3}) PrintCamouflageRows(shade);
  EndTable();
}

// Each method at its best setting on the made clip, its speed on the large one, and whether the
// defaults reach their goals.
void PrintMadeClipMethods(const Footage& footage, const Footage& large) {
  std::printf("\n");
  const KeySettings hard = KeySettings::Hard();

  std::vector<Result> results;
  const std::vector<int> wide = {10, 14, 18, 22, 26, 30, 36, 44, 52, 60};
  results.push_back(Best("hard key", CleanSweep(wide, {hard}), footage));

  std::vector<KeySettings> variants;
  for (int s : {2, 4, 8, 16}) {
    KeySettings v = hard;
    v.softness = s;
    variants.push_back(v);
  }
  results.push_back(Best("soft", CleanSweep({22, 30, 38, 46, 54}, variants), footage));

  variants.clear();
  for (double k : {1.5, 2.0, 2.5, 3.0, 4.0}) {
    KeySettings v = hard;
    v.noiseAware = true;
    v.noiseScale = k;
    variants.push_back(v);
  }
  results.push_back(Best("noise-aware", CleanSweep({4, 6, 8, 10, 12, 16}, variants), footage));

  variants.clear();
  for (int n : {10, 30, 100, 300}) {
    KeySettings v = hard;
    v.despeckle = n;
    variants.push_back(v);
  }
  results.push_back(Best("despeckle", CleanSweep({14, 22, 30, 38, 46}, variants), footage));

  variants.clear();
  for (int r : {1, 2, 4}) {
    for (double eps : {1e-3, 1e-2, 1e-1}) {
      KeySettings v = hard;
      v.refine = r;
      v.refineEps = eps;
      variants.push_back(v);
    }
  }
  results.push_back(Best("refine", CleanSweep({22, 30, 38, 46}, variants), footage));

  // The defaults as they ship.
  results.push_back(Best("defaults", CleanSweep({CleanThreshold}, {KeySettings()}), footage));

  // The best combination, one parameter at a time from the defaults, twice over: what the
  // defaults are chosen from.
  std::map<std::string, Scores> scored;
  const auto scores = [&](const CleanSetting& c) -> const Scores& {
    const std::string key = Describe(c);
    if (scored.count(key) == 0) scored[key] = Score(footage, MakeCleanSetting(c).make(footage));
    return scored[key];
  };
  const CleanSetting combined = OneAtATime(
      {30, KeySettings()},
      {
          {{6, 8, 10, 12, 14, 18, 22},
           [](CleanSetting& c, double v) { c.threshold = static_cast<int>(v); }},
          {{0, 1, 2, 4, 8},
           [](CleanSetting& c, double v) { c.settings.softness = static_cast<int>(v); }},
          {{0, 1.5, 2, 2.5, 3, 4},
           [](CleanSetting& c, double v) {
             c.settings.noiseAware = v > 0;
             c.settings.noiseScale = v;
           }},
          {{0, 10, 30, 100, 300},
           [](CleanSetting& c, double v) { c.settings.despeckle = static_cast<int>(v); }},
          {{0, 1, 2, 4},
           [](CleanSetting& c, double v) { c.settings.refine = static_cast<int>(v); }},
          {{1e-3, 1e-2, 1e-1}, [](CleanSetting& c, double v) { c.settings.refineEps = v; }},
      },
      2,
      [&](const CleanSetting& a, const CleanSetting& b) { return Better(scores(a), scores(b)); });
  results.push_back(Best("best combination", {MakeCleanSetting(combined)}, footage));

  std::vector<Setting> mog2, knn;
  for (int history : {100, 500}) {
    for (double variance : {8.0, 16.0, 32.0, 64.0}) {
      mog2.push_back(MakeSubtractorSetting(
          cv::format("history %d, varThreshold %.0f", history, variance),
          [=] { return cv::createBackgroundSubtractorMOG2(history, variance, true); }));
    }
    for (double distance : {100.0, 200.0, 400.0, 800.0}) {
      knn.push_back(MakeSubtractorSetting(
          cv::format("history %d, dist2Threshold %.0f", history, distance),
          [=] { return cv::createBackgroundSubtractorKNN(history, distance, true); }));
    }
  }
  results.push_back(Best("MOG2", mog2, footage));
  results.push_back(Best("KNN", knn, footage));

  std::fprintf(stderr, "Timing at 1080p...\n");
  for (Result& result : results) result.speed = Time(large, result.setting.make(large));

  BeginTable("made-clip-methods");
  std::printf(
      "| method | best setting | F | MAE | edge MAE | flicker | 1080p fps | 1080p CPU ms |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Result& r : results) {
    std::printf("| %s | %s | %.3f | %.4f | %.3f | %.4f | %.0f | %.1f |\n", r.method.c_str(),
                r.setting.name.c_str(), r.scores.f, r.scores.mae, r.scores.edgeMae,
                r.scores.flicker, r.speed.fps, r.speed.cpuMs);
  }
  EndTable();

  const auto named = [&results](const std::string& method) -> const Result& {
    return *std::find_if(results.begin(), results.end(),
                         [&](const Result& r) { return r.method == method; });
  };
  const Result& hardKey = named("hard key");
  const Result& defaults = named("defaults");
  const double learnedF = std::max(named("MOG2").scores.f, named("KNN").scores.f);
  const auto verdict = [](bool met) { return met ? "met" : "missed"; };
  std::printf("\nGoals for the defaults:\n");
  std::printf("- F above MOG2's and KNN's best (%.3f): %.3f, %s\n", learnedF, defaults.scores.f,
              verdict(defaults.scores.f > learnedF));
  std::printf("- F at least 0.05 above the hard key's (%.3f): %+.3f, %s\n", hardKey.scores.f,
              defaults.scores.f - hardKey.scores.f,
              verdict(defaults.scores.f >= hardKey.scores.f + 0.05));
  std::printf("- edge MAE at most half the hard key's (%.3f): %.3f, %s\n", hardKey.scores.edgeMae,
              defaults.scores.edgeMae,
              verdict(defaults.scores.edgeMae <= hardKey.scores.edgeMae / 2));
  std::printf("- flicker at most half the hard key's (%.4f): %.4f, %s\n", hardKey.scores.flicker,
              defaults.scores.flicker,
              verdict(defaults.scores.flicker <= hardKey.scores.flicker / 2));
  std::printf("- at least 60 fps at 1080p: %.0f, %s\n", defaults.speed.fps,
              verdict(defaults.speed.fps >= 60));
  // The machine may be shared: the load says how far the speeds are from an idle one's.
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) {
    std::printf("\nLoad average while timing: %.1f on %d threads.\n", load[0], cv::getNumThreads());
  }
}

// What the command line asks for: fondilux_quality [FOOTAGE [EDGES]] [--only
// footage|edges|stays|defaults|trees|camouflage|light|shadows|plate]: FOOTAGE, the real videos'
// folder; EDGES, the real alphas' and plate's; no --only, every table.
struct Arguments {
  std::string footageFolder, edgesFolder, part;
};

Arguments ReadArguments(const std::vector<std::string>& arguments) {
  const auto only = std::find(arguments.begin(), arguments.end(), "--only");
  Arguments read;
  read.part = only != arguments.end() && only + 1 != arguments.end() ? *(only + 1) : "";
  read.footageFolder = arguments.begin() != only ? arguments.front() : "";
  read.edgesFolder = arguments.begin() + 1 < only ? arguments[1] : "";
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = ReadArguments({argv + 1, argv + argc});
  const std::string& part = arguments.part;
  if (!arguments.footageFolder.empty() && (part.empty() || part == "footage")) {
    std::printf("Real footage, keyed as fondilux-render keys it:\n\n");
    PrintRealFootageQuality(arguments.footageFolder);
  }
  if (part == "footage") return 0;
  if (!arguments.edgesFolder.empty() && (part.empty() || part == "edges")) {
    std::printf("\nSoft edges against real alphas, composited over a new background:\n\n");
    PrintEdgeQuality(arguments.edgesFolder);
  }
  if (part == "edges") return 0;
  const StaysClip stays = MakeStaysClip(Walk::Stays);
  if (part.empty() || part == "stays") {
    PrintSubjectWhoStays(stays, "swaying a little", "stays-swaying");
    PrintSubjectWhoStays(MakeStaysClip(Walk::BarelyMoves), "barely moving", "stays-barely-moving");
  }
  if (part == "stays") return 0;
  std::fprintf(stderr, "Making the clips...\n");
  const Footage footage = MakeFootage({640, 360}, CleanFrames, ClipFrames, 7);
  if (part == "defaults") {
    PrintJointDefaults(arguments.footageFolder, footage, stays);
    return 0;
  }
  if (part == "trees") {
    PrintTreesAgainstSky();
    return 0;
  }
  if (part == "camouflage") {
    PrintCamouflage();
    return 0;
  }
  if (part == "light") {
    PrintLightChanges(footage);
    return 0;
  }
  if (part == "shadows") {
    PrintCastShadows(footage);
    return 0;
  }
  if (part == "plate") {
    PrintPlateTiming(MakeFootage({1920, 1080}, 16, 6, 8));
    return 0;
  }
  const Footage large = MakeFootage({1920, 1080}, 16, 6, 8);
  PrintMadeClipMethods(footage, large);
  PrintLightChanges(footage);
  PrintCastShadows(footage);
  PrintPlateTiming(large);
  PrintTreesAgainstSky();
  PrintCamouflage();
  PrintJointDefaults(arguments.footageFolder, footage, stays);
  return 0;
}
