#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "matte/CleanKey.h"
#include "matte/Composite.h"
#include "matte/EdgeAlpha.h"
#include "matte/Exposure.h"
#include "matte/GarbageMatte.h"
#include "matte/HardKey.h"
#include "matte/Islands.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "matte/NoiseMap.h"
#include "matte/Refine.h"
#include "matte/Shadows.h"
#include "matte/SoftKey.h"
#include "support/TestImages.h"

namespace {

// A key drawn in text, one string a row: '#' 255, '+' 100 (a soft fringe), '.' 0.
cv::Mat Drawn(const std::vector<std::string>& rows) {
  cv::Mat alpha(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
  for (int y = 0; y < alpha.rows; ++y) {
    for (int x = 0; x < alpha.cols; ++x) {
      const char c = rows[y][x];
      alpha.at<uchar>(y, x) = c == '#' ? 255 : c == '+' ? 100 : 0;
    }
  }
  return alpha;
}

// One row whose blue channel differs from a black plate by 0, 1, ... 255 along x: wider than a
// vector, so both the vector and the scalar paths run.
struct Ramp {
  cv::Mat frame, plate;
};

Ramp DifferenceRamp() {
  Ramp ramp{cv::Mat(1, 256, CV_8UC3, cv::Scalar(0)), cv::Mat(1, 256, CV_8UC3, cv::Scalar(0))};
  for (int d = 0; d < 256; ++d) ramp.frame.at<cv::Vec3b>(0, d)[0] = static_cast<uchar>(d);
  return ramp;
}

TEST(SoftKey, WithoutSoftnessIsExactlyTheHardKey) {
  cv::RNG rng(5);
  // 37 wide: two vectors and a few pixels over.
  const cv::Mat plate = RandomPicture({37, 5}, rng);
  const cv::Mat frame = Disturbed(plate, 60, rng);
  const cv::Mat noise(plate.size(), CV_8UC1, cv::Scalar(40));
  for (int threshold : {0, 1, 30, 254, 255}) {
    SCOPED_TRACE(threshold);
    cv::Mat hard, uniform, perPixel, clean;
    HardKeyAlpha(frame, plate, threshold, hard);
    SoftKeyAlpha(frame, plate, threshold, 0, uniform);
    SoftKeyAlpha(frame, plate, cv::Mat(plate.size(), CV_8UC1, cv::Scalar(threshold)), 0, perPixel);
    // The hard preset ignores a noise map it is given.
    CleanKey(plate, noise, threshold, KeySettings::Hard()).Alpha(frame, clean);

    EXPECT_TRUE(SameImage(uniform, hard));
    EXPECT_TRUE(SameImage(perPixel, hard));
    EXPECT_TRUE(SameImage(clean, hard));
  }
}

struct RampCase {
  int threshold, softness;
};

TEST(SoftKey, RisesMonotonicallyFromThresholdLessSoftnessToThresholdPlusSoftness) {
  const RampCase cases[] = {{30, 10}, {128, 1}, {0, 5}, {250, 20}, {100, 100}, {60, 0}};
  const Ramp ramp = DifferenceRamp();
  for (const RampCase& c : cases) {
    SCOPED_TRACE(cv::format("threshold %d, softness %d", c.threshold, c.softness));
    cv::Mat alpha, perPixel;
    SoftKeyAlpha(ramp.frame, ramp.plate, c.threshold, c.softness, alpha);
    SoftKeyAlpha(ramp.frame, ramp.plate, cv::Mat(1, 256, CV_8UC1, cv::Scalar(c.threshold)),
                 c.softness, perPixel);
    EXPECT_TRUE(SameImage(perPixel, alpha));

    for (int d = 0; d < 256; ++d) {
      const int a = alpha.at<uchar>(0, d);
      if (d <= c.threshold - c.softness) {
        EXPECT_EQ(a, 0) << "difference " << d;
      } else if (d >= c.threshold + c.softness && d > c.threshold) {
        EXPECT_EQ(a, 255) << "difference " << d;
      } else {
        EXPECT_NEAR(a, 255.0 * (d - c.threshold + c.softness) / (2 * c.softness), 0.5)
            << "difference " << d;
      }
      if (d > 0) {
        EXPECT_GE(a, alpha.at<uchar>(0, d - 1)) << "difference " << d;
      }
    }
  }
}

TEST(SoftKey, TakesEachPixelsOwnThreshold) {
  // Every pixel differs by 40; thresholds step along the row.
  const cv::Mat plate(1, 20, CV_8UC3, cv::Scalar(10, 10, 10));
  const cv::Mat frame(1, 20, CV_8UC3, cv::Scalar(10, 50, 10));
  cv::Mat thresholds(1, 20, CV_8UC1), alpha;
  for (int x = 0; x < 20; ++x) thresholds.at<uchar>(0, x) = static_cast<uchar>(4 * x);
  SoftKeyAlpha(frame, plate, thresholds, 4, alpha);
  for (int x = 0; x < 20; ++x) {
    const int t = 4 * x;
    const int expected = t <= 36 ? 255 : t >= 44 ? 0 : 128;
    EXPECT_EQ(alpha.at<uchar>(0, x), expected) << "threshold " << t;
  }
}

TEST(SoftKey, PerPixelHardThresholdAgreesWithThePlainRule) {
  cv::RNG rng(8);
  // Around the vector width, a pixel or two, and rows a vector and a few pixels long.
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(15, 2), cv::Size(16, 1), cv::Size(17, 3),
                              cv::Size(33, 4), cv::Size(70, 2)}) {
    SCOPED_TRACE(cv::format("%d x %d", size.width, size.height));
    const cv::Mat plate = RandomPicture(size, rng);
    const cv::Mat frame = Disturbed(plate, 60, rng);
    const cv::Mat thresholds = RandomPicture(size, rng, CV_8UC1) / 4;
    cv::Mat alpha;
    SoftKeyAlpha(frame, plate, thresholds, 0, alpha);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const cv::Vec3b f = frame.at<cv::Vec3b>(y, x), p = plate.at<cv::Vec3b>(y, x);
        const int largest =
            std::max({std::abs(f[0] - p[0]), std::abs(f[1] - p[1]), std::abs(f[2] - p[2])});
        EXPECT_EQ(alpha.at<uchar>(y, x), largest > thresholds.at<uchar>(y, x) ? 255 : 0)
            << "at " << x << ", " << y;
      }
    }
  }
}

// Twenty samples of a 12×6 scene: the left half flickers by up to 30, the right half by up to 2.
struct NoisyScene {
  cv::Mat plate;
  std::vector<cv::Mat> samples;
};

NoisyScene MakeNoisyScene(cv::RNG& rng) {
  NoisyScene scene{cv::Mat(6, 12, CV_8UC3, cv::Scalar(100, 120, 140)), {}};
  for (int i = 0; i < 20; ++i) {
    cv::Mat sample = Disturbed(scene.plate, 2, rng);
    Disturbed(scene.plate, 30, rng).colRange(0, 6).copyTo(sample.colRange(0, 6));
    scene.samples.push_back(sample);
  }
  return scene;
}

TEST(NoiseAware, StopsTheNoisyRegionSpecklingAndStillCatchesAFaintSubjectInTheQuietOne) {
  cv::RNG rng(8);
  const NoisyScene scene = MakeNoisyScene(rng);
  const int threshold = 8;
  KeySettings noiseAware = KeySettings::Hard();
  noiseAware.noiseAware = true;
  noiseAware.noiseScale = 1.5;
  CleanKey hard(scene.plate, cv::Mat(), threshold, KeySettings::Hard());
  CleanKey aware(scene.plate, PlateNoise(scene.samples, scene.plate), threshold, noiseAware);

  // Fresh noise like the samples', and a faint subject (12 above the plate) in the quiet half,
  // away from the noisy half's reach.
  cv::Mat frame = Disturbed(scene.plate, 2, rng);
  Disturbed(scene.plate, 30, rng).colRange(0, 6).copyTo(frame.colRange(0, 6));
  const cv::Rect subject(8, 2, 3, 3);
  frame(subject).setTo(cv::Scalar(112, 132, 152));
  cv::Mat hardAlpha, awareAlpha;
  hard.Alpha(frame, hardAlpha);
  aware.Alpha(frame, awareAlpha);

  // The fixture shows the fault: the plain threshold speckles on the left.
  EXPECT_GT(cv::countNonZero(hardAlpha.colRange(0, 6)), 0);
  EXPECT_EQ(cv::countNonZero(awareAlpha.colRange(0, 6)), 0);
  cv::Mat expectedRight(6, 6, CV_8UC1, cv::Scalar(0));
  expectedRight(subject - cv::Point(6, 0)).setTo(255);
  EXPECT_TRUE(SameImage(awareAlpha.colRange(6, 12), expectedRight));
}

TEST(NoiseAware, OutvotesASubjectInFewerThanHalfOfTheSamples) {
  const cv::Mat plate(4, 4, CV_8UC3, cv::Scalar(50, 50, 50));
  std::vector<cv::Mat> samples(9, plate);
  // Four samples in nine have a subject over the whole scene: a figure that lingers, which the
  // median plate still sees through.
  for (const int i : {1, 3, 4, 7}) samples[i] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(250, 10, 200));
  EXPECT_EQ(cv::countNonZero(PlateNoise(samples, plate)), 0);
}

TEST(NoiseAware, DoesNotRiseUnderASubjectWhoStandsInMostSamples) {
  // A dark left quarter that flickers by 4, a bright middle that flickers by 10 and a grey right
  // quarter that flickers by 6, exactly. A subject stands on the bright part in some of the sixteen
  // samples: its left edge takes a quarter of a 4-pixel cell, whose mean then stays within the
  // agreeing level of the plate's in the darker half of them. At the far right, leaves: a cell far
  // from the plate in every sample, each time another way, which says nothing of a subject.
  const cv::Mat plate(8, 32, CV_8UC3, cv::Scalar::all(180));
  plate.colRange(0, 8).setTo(cv::Scalar::all(60));
  plate.colRange(24, 32).setTo(cv::Scalar::all(120));
  const cv::Rect subject(15, 0, 5, 8);
  const cv::Rect leaves(28, 0, 4, 8);
  const int leafGreys[] = {20, 60, 220, 250};
  struct Case {
    std::string name;
    int samplesWithSubject;
  };
  const std::vector<Case> cases = {
      {"in a quarter of the samples", 4},
      {"in all but five: the five measure it", 11},
      {"in every sample: the camera's noise at that brightness", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Mat> samples;
    for (int i = 0; i < 16; ++i) {
      const int sign = i % 2 ? 1 : -1;
      cv::Mat sample = plate + cv::Scalar::all(10 * sign);
      sample.colRange(0, 8) = plate.colRange(0, 8) + cv::Scalar::all(4 * sign);
      sample.colRange(24, 32) = plate.colRange(24, 32) + cv::Scalar::all(6 * sign);
      sample(leaves).setTo(cv::Scalar::all(leafGreys[i % 4]));
      if (i < c.samplesWithSubject) sample(subject).setTo(cv::Scalar::all(240));
      samples.push_back(sample);
    }

    const cv::Mat noise = PlateNoise(samples, plate);

    EXPECT_TRUE(SameImage(noise(subject), cv::Mat(subject.size(), CV_8UC1, cv::Scalar(10))));
    EXPECT_TRUE(SameImage(noise.colRange(0, 7), cv::Mat(8, 7, CV_8UC1, cv::Scalar(4))));
    EXPECT_TRUE(SameImage(noise.colRange(25, 28), cv::Mat(8, 3, CV_8UC1, cv::Scalar(6))))
        << "beside the leaves";
  }
}

TEST(NoiseAware, KeepsMeasuringBesideAScreenThatChangesNowAndThen) {
  // Six samples of one grey: a strip that flickers by 2, one that flickers by 6, and a screen that
  // shows the scene's grey in four of them and a picture in two. Only the screen's look in most
  // samples, the plate's, says whether a subject stands there; that it keeps one look does not.
  const cv::Mat plate(8, 12, CV_8UC3, cv::Scalar::all(120));
  std::vector<cv::Mat> samples;
  for (int i = 0; i < 6; ++i) {
    const int sign = i % 2 ? 1 : -1;
    cv::Mat sample = plate + cv::Scalar::all(6 * sign);
    sample.colRange(0, 4) = plate.colRange(0, 4) + cv::Scalar::all(2 * sign);
    if (i >= 4) sample.colRange(8, 12).setTo(cv::Scalar::all(250));
    samples.push_back(sample);
  }

  const cv::Mat noise = PlateNoise(samples, plate);

  EXPECT_TRUE(SameImage(noise.colRange(4, 8), cv::Mat(8, 4, CV_8UC1, cv::Scalar(6))));
}

TEST(NoiseAware, ThresholdsFollowTheNoiseButNeverDropBelowTheThreshold) {
  cv::Mat noise(1, 4, CV_8UC1);
  noise.at<uchar>(0, 0) = 0;
  noise.at<uchar>(0, 1) = 4;
  noise.at<uchar>(0, 2) = 20;
  noise.at<uchar>(0, 3) = 200;
  const cv::Mat thresholds = NoiseThresholds(noise, 12, 2.5);
  const int expected[] = {12, 12, 50, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(thresholds.at<uchar>(0, x), expected[x]) << x;
}

TEST(NoiseAware, RefusesSamplesThatDoNotMatchThePlate) {
  const cv::Mat plate(4, 4, CV_8UC3, cv::Scalar(1));
  EXPECT_THROW(PlateNoise({}, plate), std::invalid_argument);
  EXPECT_THROW(PlateNoise({cv::Mat(4, 5, CV_8UC3)}, plate), std::invalid_argument);
  EXPECT_THROW(PlateNoise({cv::Mat(4, 4, CV_8UC1)}, plate), std::invalid_argument);
  KeySettings aware;
  aware.noiseAware = true;
  EXPECT_THROW(CleanKey(plate, cv::Mat(3, 4, CV_8UC1), 10, aware), std::invalid_argument);
}

// --save-plate writes the map by this name and the frei0r filter looks for it by the same.
TEST(NoiseAware, KeepsAPlatesNoiseMapBesideItUnderTheSameExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"plate.png", "plate-noise.png"},
      {"plates/room.v2.tif", "plates/room.v2-noise.tif"},
      {"/tmp/plate", "/tmp/plate-noise"},
  };
  for (const auto& [plate, map] : cases) EXPECT_EQ(NoiseMapPath(plate), map) << plate;
}

struct SettingsCase {
  std::string name;
  int threshold;
  void (*spoil)(KeySettings&);
};

TEST(CleanKey, RefusesSettingsOutOfRangeAndFramesUnlikeThePlate) {
  const SettingsCase cases[] = {
      {"threshold above 255", 256, [](KeySettings&) {}},
      {"negative threshold", -1, [](KeySettings&) {}},
      {"softness above 255", 10, [](KeySettings& s) { s.softness = 256; }},
      {"negative softness", 10, [](KeySettings& s) { s.softness = -1; }},
      {"negative despeckle", 10, [](KeySettings& s) { s.despeckle = -1; }},
      {"negative notch reach", 10, [](KeySettings& s) { s.notchReach = -1; }},
      {"weak share above 1", 10, [](KeySettings& s) { s.weakShare = 1.5; }},
      {"negative refine", 10, [](KeySettings& s) { s.refine = -1; }},
      {"negative noise scale", 10, [](KeySettings& s) { s.noiseScale = -1; }},
      {"no regularisation", 10, [](KeySettings& s) { s.refineEps = 0; }},
  };
  const cv::Mat plate(4, 4, CV_8UC3, cv::Scalar(1));
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeySettings settings;
    c.spoil(settings);
    EXPECT_THROW(CleanKey(plate, cv::Mat(), c.threshold, settings), std::invalid_argument);
  }
  cv::Mat alpha;
  EXPECT_THROW(CleanKey(plate, cv::Mat(), 10, KeySettings()).Alpha(cv::Mat(4, 5, CV_8UC3), alpha),
               std::invalid_argument);
}

struct SpeckleCase {
  std::string name;
  int minArea;
  std::vector<std::string> key, expected;
};

TEST(Despeckle, RemovesSmallIslandsAndFillsSmallHolesWhateverTheirShape) {
  const SpeckleCase cases[] = {
      {"an island one pixel short goes",
       5,
       {"......", ".####.", "......", "......", "......", "......"},
       {"......", "......", "......", "......", "......", "......"}},
      {"an island of the size stays",
       5,
       {"......", ".#####", "......", "......", "......", "......"},
       {"......", ".#####", "......", "......", "......", "......"}},
      {"diagonal neighbours make one island",
       4,
       {"#.....", ".#....", "..#...", "...#..", "......", "......"},
       {"#.....", ".#....", "..#...", "...#..", "......", "......"}},
      {"a soft fringe counts with its island",
       6,
       {"......", ".+++..", ".+#+..", "......", "......", "......"},
       {"......", ".+++..", ".+#+..", "......", "......", "......"}},
      {"a faint speckle goes",
       3,
       {"......", "..+...", "..+...", "......", "......", "......"},
       {"......", "......", "......", "......", "......", "......"}},
      {"a hole inside the subject fills",
       3,
       {"......", ".####.", ".#..#.", ".####.", "......", "......"},
       {"......", ".####.", ".####.", ".####.", "......", "......"}},
      {"a soft hole fills",
       2,
       {"......", ".###..", ".#+#..", ".###..", "......", "......"},
       {"......", ".###..", ".###..", ".###..", "......", "......"}},
      {"a hole of the size stays",
       2,
       {"......", ".####.", ".#..#.", ".####.", "......", "......"},
       {"......", ".####.", ".#..#.", ".####.", "......", "......"}},
      {"a notch open to the border stays",
       5,
       {"#.####", "#.####", "######", "######", "######", "######"},
       {"#.####", "#.####", "######", "######", "######", "######"}},
      {"a limb two pixels wide stays with its body",
       20,
       {"........", "###.....", "###.....", "########", "########", "###.....", "###.....",
        "........"},
       {"........", "###.....", "###.....", "########", "########", "###.....", "###.....",
        "........"}},
      {"size 1 keeps everything",
       1,
       {"#.....", "......", "..###.", "..#.#.", "..###.", "......"},
       {"#.....", "......", "..###.", "..#.#.", "..###.", "......"}},
  };
  for (const SpeckleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat key = Drawn(c.key);
    cv::Mat out;
    Despeckle(key, c.minArea, out);
    EXPECT_TRUE(SameImage(out, Drawn(c.expected)));
    // In place gives the same.
    cv::Mat inPlace = key.clone();
    Despeckle(inPlace, c.minArea, inPlace);
    EXPECT_TRUE(SameImage(inPlace, out));
  }
}

// Despeckling by labelling the whole frame twice, the plain way, to check the quicker one.
cv::Mat DespeckledByWholeFrame(const cv::Mat& alpha, int minArea) {
  cv::Mat out = alpha.clone(), labels, stats, centroids;
  const int islands = cv::connectedComponentsWithStats(out > 0, labels, stats, centroids, 8);
  for (int k = 1; k < islands; ++k) {
    if (stats.at<int>(k, cv::CC_STAT_AREA) < minArea) out.setTo(0, labels == k);
  }
  const int holes = cv::connectedComponentsWithStats(out < 255, labels, stats, centroids, 8);
  for (int k = 1; k < holes; ++k) {
    const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                       stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    const bool border =
        box.x == 0 || box.y == 0 || box.br().x == out.cols || box.br().y == out.rows;
    if (stats.at<int>(k, cv::CC_STAT_AREA) < minArea && !border) out.setTo(255, labels == k);
  }
  return out;
}

// Blobs with holes of their own, scattered specks and a few soft pixels.
cv::Mat SpeckledKey(cv::Size size, cv::RNG& rng) {
  cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
  const cv::Rect whole(cv::Point(), size);
  for (int i = 0; i < 6; ++i) {
    const cv::Point corner(rng.uniform(-4, size.width + 1), rng.uniform(-4, size.height + 1));
    alpha(cv::Rect(corner, cv::Size(rng.uniform(2, 14), rng.uniform(2, 14))) & whole).setTo(255);
  }
  cv::Mat speckle(size, CV_8UC1);
  rng.fill(speckle, cv::RNG::UNIFORM, 0, 100);
  alpha.setTo(0, speckle < 12);
  alpha.setTo(255, speckle > 90);
  alpha.setTo(100, speckle == 50);
  return alpha;
}

// Sizes around the vector width and the refining tiles, frames of a pixel or two, one whose
// top and bottom tiles reach as far into it, and one wide enough for long rows of tiles.
const cv::Size OracleSizes[] = {{1, 1},   {2, 3},   {15, 1}, {16, 16}, {17, 5},  {33, 18},
                                {40, 30}, {47, 35}, {64, 3}, {3, 64},  {20, 32}, {290, 20}};

TEST(Despeckle, AgreesWithLabellingTheWholeFrame) {
  cv::RNG rng(12);
  for (const cv::Size& size : OracleSizes) {
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(cv::format("%d x %d, trial %d", size.width, size.height, trial));
      const cv::Mat alpha = SpeckledKey(size, rng);
      const int minArea = rng.uniform(2, 30);
      cv::Mat out;
      Despeckle(alpha, minArea, out);
      EXPECT_TRUE(SameImage(out, DespeckledByWholeFrame(alpha, minArea))) << "size " << minArea;
    }
  }
}

// The guided filter the plain way, every window of the whole frame in double precision: what the
// tiled filter must give.
cv::Mat GuidedByWholeFrame(const cv::Mat& frame, const cv::Mat& alpha, int radius, double eps) {
  cv::Mat grey(frame.size(), CV_64F), input;
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
      grey.at<double>(y, x) = (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255;
    }
  }
  alpha.convertTo(input, CV_64F, 1.0 / 255);
  // The mean over each window, cut short at the frame's edges.
  const auto mean = [&](const cv::Mat& m) {
    cv::Mat out(m.size(), CV_64F);
    for (int y = 0; y < m.rows; ++y) {
      for (int x = 0; x < m.cols; ++x) {
        const cv::Rect window = cv::Rect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1) &
                                cv::Rect(0, 0, m.cols, m.rows);
        out.at<double>(y, x) = cv::mean(m(window))[0];
      }
    }
    return out;
  };
  const cv::Mat meanGrey = mean(grey), meanInput = mean(input);
  const cv::Mat variance = mean(grey.mul(grey)) - meanGrey.mul(meanGrey);
  const cv::Mat covariance = mean(grey.mul(input)) - meanGrey.mul(meanInput);
  const cv::Mat slope = covariance / (variance + eps);
  const cv::Mat offset = meanInput - slope.mul(meanGrey);
  cv::Mat q = mean(slope).mul(grey) + mean(offset), out;
  q.convertTo(out, CV_8U, 255);
  return out;
}

TEST(Refine, AgreesWithTheGuidedFilterOfTheWholeFrame) {
  cv::RNG rng(21);
  for (const cv::Size& size : OracleSizes) {
    for (int radius : {1, 2, 5, 9}) {
      SCOPED_TRACE(cv::format("%d x %d, radius %d", size.width, size.height, radius));
      // A textured frame and a blob with a few specks: flat stretches, so that some tiles are
      // skipped, some cut by the frame's edge and some only near an edge in their reach. In a
      // wide frame the blob is wide too, so that its edges need long rows of tiles.
      const cv::Mat frame = RandomPicture(size, rng);
      cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
      alpha(cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height),
                     std::max(20, size.width - 40), 12) &
            cv::Rect(cv::Point(), size))
          .setTo(255);
      for (int i = 0; i < 3; ++i) {
        alpha.at<uchar>(rng.uniform(0, size.height), rng.uniform(0, size.width)) = 100;
      }
      const double eps = rng.uniform(1e-3, 1e-1);
      cv::Mat refined, difference;
      RefineAlpha(frame, alpha, radius, eps, refined);
      // Single against double precision: a sample may round the other way.
      cv::absdiff(refined, GuidedByWholeFrame(frame, alpha, radius, eps), difference);
      double largest;
      cv::minMaxLoc(difference, nullptr, &largest);
      EXPECT_LE(largest, 1);
      // In place gives the same.
      RefineAlpha(frame, alpha, radius, eps, alpha);
      EXPECT_TRUE(SameImage(alpha, refined));
    }
  }
}

TEST(Refine, PullsTheKeysEdgeTowardsTheFramesAndKeepsFlatAlpha) {
  // The frame steps from dark to bright at column 20; the key steps a pixel late, at 21.
  const cv::Size size(40, 16);
  cv::Mat frame(size, CV_8UC3, cv::Scalar(30, 30, 30)), alpha(size, CV_8UC1, cv::Scalar(0));
  frame.colRange(20, 40).setTo(cv::Scalar(220, 220, 220));
  alpha.colRange(21, 40).setTo(255);
  for (int radius : {2, 4}) {
    SCOPED_TRACE(radius);
    cv::Mat refined;
    RefineAlpha(frame, alpha, radius, 1e-3, refined);
    // The bright column the key missed is now more subject than scene; the dark one stays scene.
    EXPECT_GE(refined.at<uchar>(8, 20), 128);
    EXPECT_LT(refined.at<uchar>(8, 19), 64);
    EXPECT_EQ(cv::countNonZero(refined.colRange(0, 6)), 0);
    EXPECT_EQ(cv::countNonZero(refined.colRange(34, 40) != 255), 0);
  }
}

// A subject of one colour over a textured plate, its right border mixed with the plate over
// eight columns as a soft edge is: the truth is known for every pixel.
struct SoftBorder {
  cv::Mat plate, frame, truth, key, refined;
};

SoftBorder MakeSoftBorder(cv::Size size, int border, cv::Vec3b subject, int plateSpread = 30) {
  SoftBorder edge;
  cv::RNG rng(5);
  edge.plate.create(size, CV_8UC3);
  rng.fill(edge.plate, cv::RNG::UNIFORM, 90 - plateSpread, 90 + plateSpread);
  edge.truth.create(size, CV_8UC1);
  for (int x = 0; x < size.width; ++x) {
    edge.truth.col(x).setTo(std::clamp(255 * (border + 8 - x) / 8, 0, 255));
  }
  CompositeOver(cv::Mat(size, CV_8UC3, cv::Scalar(subject)), edge.truth, edge.plate, edge.frame);
  SoftKeyAlpha(edge.frame, edge.plate, 26, 0, edge.key);
  RefineAlpha(edge.frame, edge.key, 2, 1e-2, edge.refined);
  return edge;
}

TEST(EdgeAlpha, SolvesASoftBorderToItsShareOfTheSubjectOnTheSideTheKeyChose) {
  struct BorderCase {
    const char* name;
    cv::Size size;
    int border;  // the first mixed column
  };
  const BorderCase cases[] = {
      {"a border in whole cells", {64, 32}, 24},
      {"a border in the last cells' extra pixels", {67, 35}, 57},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SoftBorder edge = MakeSoftBorder(c.size, c.border, {230, 40, 250});
    ASSERT_GT(cv::countNonZero((edge.refined > 0) & (edge.refined < 255)), 0);
    cv::Mat solved = edge.refined.clone();
    EdgeAlpha().Solve(edge.frame, edge.plate, edge.key, solved);

    int wrong = 0;
    double solvedError = 0, refinedError = 0;
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = c.border; x < c.border + 8; ++x) {
        const int truth = edge.truth.at<uchar>(y, x), refined = edge.refined.at<uchar>(y, x);
        // On the key's side of half; a pixel left wholly one thing moves only by a fifth or more.
        int expected = refined >= 128 ? std::max(truth, 128) : std::min(truth, 127);
        if ((refined == 255 && truth > 204) || (refined == 0 && truth < 51)) expected = refined;
        wrong += std::abs(solved.at<uchar>(y, x) - expected) > 3;
        solvedError += std::abs(solved.at<uchar>(y, x) - truth);
        refinedError += std::abs(refined - truth);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(solvedError, refinedError / 2);
    // Away from the border nothing changes.
    const cv::Rect away(0, 0, c.border - 4 * 4 - 8, c.size.height);
    EXPECT_TRUE(SameImage(solved(away), edge.refined(away)));
  }
}

TEST(EdgeAlpha, LeavesTheRefinedAlphaWhereThePlateCannotTellTheSubjectApart) {
  struct LeftCase {
    const char* name;
    cv::Size size;
    cv::Vec3b subject;
    int border, plateSpread;
  };
  const LeftCase cases[] = {
      // Keyed, but within 40 levels of the plate: its position between the two is mostly noise.
      {"a subject close to the plate's colour", {64, 32}, {90, 90, 125}, 24, 0},
      {"a frame smaller than a cell", {3, 3}, {230, 40, 250}, 0, 30},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SoftBorder edge = MakeSoftBorder(c.size, c.border, c.subject, c.plateSpread);
    // The subject itself is keyed whole: cells of it are there to read its colour from.
    ASSERT_EQ(cv::countNonZero(edge.key.colRange(0, c.border)), c.border * c.size.height);
    cv::Mat solved = edge.refined.clone();
    EdgeAlpha().Solve(edge.frame, edge.plate, edge.key, solved);
    EXPECT_TRUE(SameImage(solved, edge.refined));
  }
}

TEST(CleanKey, GivesTheSameAlphaOnOneThreadAsOnMany) {
  // Large enough to be split into bands and tiles over the threads.
  cv::RNG rng(30);
  const cv::Mat plate = RandomPicture({700, 400}, rng);
  cv::Mat frame = Disturbed(plate, 8, rng);
  cv::ellipse(frame, {350, 200}, {150, 120}, 0, 0, 360, cv::Scalar(20, 200, 90), cv::FILLED);
  const cv::Mat noise(plate.size(), CV_8UC1, cv::Scalar(3));
  // A key each, so that nothing one keeps from a frame reaches the other.
  CleanKey first(plate, noise, 12, KeySettings()), second(plate, noise, 12, KeySettings());
  const int threads = cv::getNumThreads();
  cv::Mat alone, together;
  cv::setNumThreads(1);
  first.Alpha(frame, alone);
  cv::setNumThreads(4);
  second.Alpha(frame, together);
  cv::setNumThreads(threads);
  EXPECT_TRUE(SameImage(alone, together));
  // The case is not trivial: the filter's soft edge is there.
  EXPECT_GT(cv::countNonZero((alone > 0) & (alone < 255)), 100);
}

TEST(SoftOutputs, TransparentMatteAndCompositeCarryTheSoftAlpha) {
  const Ramp ramp = DifferenceRamp();
  cv::Mat alpha;
  SoftKeyAlpha(ramp.frame, ramp.plate, 100, 50, alpha);
  ASSERT_GT(cv::countNonZero((alpha > 0) & (alpha < 255)), 90);

  cv::Mat transparent, matte, channels[4];
  AttachAlpha(ramp.frame, alpha, ramp.plate, transparent);
  cv::split(transparent, channels);
  EXPECT_TRUE(SameImage(channels[3], alpha));
  MatteImage(alpha, matte);
  cv::split(matte, channels);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SameImage(channels[c], alpha)) << "channel " << c;

  // Over white, the blue channel is the blend of the ramp and white by alpha.
  cv::Mat composite;
  CompositeOver(ramp.frame, alpha, cv::Mat(1, 256, CV_8UC3, cv::Scalar::all(255)), composite);
  for (int d = 0; d < 256; ++d) {
    const int a = alpha.at<uchar>(0, d);
    EXPECT_EQ(composite.at<cv::Vec3b>(0, d)[0], (a * d + (255 - a) * 255 + 127) / 255) << d;
  }
}

// Only the threshold and the step under test.
KeySettings Bare() {
  KeySettings bare = KeySettings::Hard();
  bare.exposure = false;
  bare.shadows = ShadowMode::Keep;
  return bare;
}

TEST(CleanKey, SolvesTheEdgesAgainstThePlateOnlyWhenAskedAndAfterRefining) {
  const SoftBorder edge = MakeSoftBorder({64, 32}, 24, {230, 40, 250});
  auto error = [&](bool solve, int refine) {
    KeySettings settings = Bare();
    settings.refine = refine;
    settings.solveEdges = solve;
    cv::Mat alpha, difference;
    CleanKey(edge.plate, cv::Mat(), 26, settings).Alpha(edge.frame, alpha);
    cv::absdiff(alpha, edge.truth, difference);
    return cv::sum(difference)[0];
  };
  const double refined = error(false, 2);
  EXPECT_LT(error(true, 2), refined / 2);
  // Without refining, the edges stay hard.
  EXPECT_EQ(error(true, 0), error(false, 0));
}

struct ExposureCase {
  const char* name;
  cv::Vec3f gain, offset;
};

TEST(Exposure, FindsTheCamerasGainAndOffsetPastASubjectAndKeysOnlyTheSubject) {
  const ExposureCase cases[] = {
      {"brighter", {1.2f, 1.2f, 1.2f}, {0, 0, 0}},
      {"darker", {0.7f, 0.7f, 0.7f}, {0, 0, 0}},
      {"warmer white balance", {0.9f, 1.0f, 1.15f}, {0, 0, 0}},
      {"gain and black level", {1.25f, 1.1f, 0.8f}, {-10, 8, 16}},
  };
  cv::RNG rng(11);
  // Values from 30 to 200, so that no gain here clips them.
  cv::Mat plate = RandomPicture({96, 64}, rng);
  plate.convertTo(plate, CV_8U, 170.0 / 255, 30);
  const cv::Rect subject(10, 8, 40, 40);  // a quarter of the frame
  KeySettings withExposure = Bare();
  withExposure.exposure = true;
  const auto frameOf = [&](const ExposureCase& c) {
    cv::Mat frame;
    ApplyExposure(plate, {c.gain, c.offset}, frame);
    frame(subject).setTo(cv::Scalar(250, 0, 250));
    return frame;
  };
  // Keys every case after the one before: a frame's key must not depend on the frames before it.
  CleanKey seasoned(plate, cv::Mat(), 20, withExposure);
  for (const ExposureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat frame = frameOf(c);

    const Exposure found = EstimateExposure(frame, plate, 10, Exposure{});
    EXPECT_LT(ExposureDistance(found, {c.gain, c.offset}), 1.0f)
        << "gain " << found.gain << " offset " << found.offset;
    cv::Mat matched = frame.clone(), difference;
    MatchExposure(matched, plate);
    cv::absdiff(matched, plate, difference);
    difference(subject).setTo(0);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 1) << "the frame brought back to the plate's";

    cv::Mat plain, followed, afterOthers, expected(frame.size(), CV_8UC1, cv::Scalar(0));
    expected(subject).setTo(255);
    CleanKey(plate, cv::Mat(), 20, Bare()).Alpha(frame, plain);
    CleanKey(plate, cv::Mat(), 20, withExposure).Alpha(frame, followed);
    seasoned.Alpha(frame, afterOthers);
    EXPECT_TRUE(SameImage(afterOthers, followed));
    // The fixture shows the fault: without the fit much of the scene keys too.
    EXPECT_GT(cv::countNonZero(plain), 2 * subject.area());
    EXPECT_TRUE(SameImage(followed, expected));
  }
  // And back again, partly from the plates it kept for the last exposures.
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
    SCOPED_TRACE(std::string("again: ") + c->name);
    cv::Mat again, fresh;
    seasoned.Alpha(frameOf(*c), again);
    CleanKey(plate, cv::Mat(), 20, withExposure).Alpha(frameOf(*c), fresh);
    EXPECT_TRUE(SameImage(again, fresh));
  }
}

TEST(Exposure, RaisesTheNoisesThresholdsWithTheCamerasGainButNeverBelowTheMeasured) {
  cv::RNG rng(12);
  cv::Mat plate = RandomPicture({96, 64}, rng);
  plate.convertTo(plate, CV_8U, 120.0 / 255, 40);
  // Noise of 18 on one pixel in five, which the map measured at the plate's exposure as 24.
  cv::Mat noisy = plate.clone();
  for (int y = 0; y < noisy.rows; ++y) {
    for (int x = (2 * y) % 5; x < noisy.cols; x += 5) {
      noisy.at<cv::Vec3b>(y, x) += cv::Vec3b::all(18);
    }
  }
  const cv::Mat noise(plate.size(), CV_8UC1, cv::Scalar(24));
  const int threshold = 20;
  KeySettings aware = Bare();
  aware.noiseAware = true;
  aware.noiseScale = 1;
  aware.exposure = true;
  const cv::Rect subject(20, 10, 30, 30);
  cv::Mat expected(plate.size(), CV_8UC1, cv::Scalar(0));
  expected(subject).setTo(255);
  const struct {
    float gain;
    double thresholdsGain;
  } frames[] = {{1.5f, 1.5}, {1.0f, 1}, {0.7f, 1}, {1.5f, 1.5}};
  // One key for all, in turn: the thresholds follow each frame's own exposure.
  CleanKey key(plate, noise, threshold, aware);
  for (const auto& f : frames) {
    SCOPED_TRACE(f.gain);
    const Exposure exposure{cv::Vec3f::all(f.gain), {0, 0, 0}};
    cv::Mat frame, exposedPlate, alpha;
    ApplyExposure(noisy, exposure, frame);
    ApplyExposure(plate, exposure, exposedPlate);
    frame(subject).setTo(cv::Scalar(250, 0, 250));

    key.Alpha(frame, alpha);

    EXPECT_TRUE(SameImage(key.Thresholds(), NoiseThresholds(noise, threshold, f.thresholdsGain)));
    EXPECT_TRUE(SameImage(alpha, expected));
    if (f.gain > 1) {
      // The fixture shows the fault: the noise, brightened to 27, passes the thresholds as
      // measured.
      cv::Mat unraised;
      SoftKeyAlpha(frame, exposedPlate, NoiseThresholds(noise, threshold, 1), 0, unraised);
      EXPECT_GT(cv::countNonZero(unraised), subject.area() + 100);
    }
  }
}

TEST(Exposure, KeepsTheLastFitWhenNothingInTheFrameAgrees) {
  const cv::Mat plate(8, 8, CV_8UC3, cv::Scalar(100, 100, 100));
  const cv::Mat frame(8, 8, CV_8UC3, cv::Scalar(10, 250, 10));
  const Exposure last{{1.1f, 1.1f, 1.1f}, {0, 0, 0}};
  const Exposure found = EstimateExposure(frame, plate, 10, last);
  EXPECT_EQ(found.gain, last.gain);
  EXPECT_EQ(found.offset, last.offset);
}

// One row over a grey floor (plate 100, 110, 120), floor between each of: the floor in shadow at
// 60 %, a subject of another colour, the floor at 20 % (darker than a shadow), a subject in the
// floor's colour shifted, and beside that subject the floor at 60 % again, which in line with
// a subject is taken for its dark part.
struct ShadowScene {
  cv::Mat plate, frame;
};

ShadowScene MakeShadowScene() {
  ShadowScene scene{cv::Mat(1, 8, CV_8UC3, cv::Scalar(100, 110, 120)), cv::Mat()};
  scene.frame = scene.plate.clone();
  scene.frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(60, 66, 72);
  scene.frame.at<cv::Vec3b>(0, 2) = cv::Vec3b(90, 30, 20);
  scene.frame.at<cv::Vec3b>(0, 4) = cv::Vec3b(20, 22, 24);
  scene.frame.at<cv::Vec3b>(0, 6) = cv::Vec3b(40, 110, 100);
  scene.frame.at<cv::Vec3b>(0, 7) = cv::Vec3b(60, 66, 72);
  return scene;
}

TEST(Shadows, TakesOutThePlateDarkenedAwayFromTheSubjectAndKeepsTheRest) {
  const ShadowScene scene = MakeShadowScene();
  cv::Mat alpha, shade;
  HardKeyAlpha(scene.frame, scene.plate, 10, alpha);
  ASSERT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 8) << 255, 0, 255, 0, 255, 0, 255, 255)));

  FindShadows(scene.frame, scene.plate, alpha, &shade);
  EXPECT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 8) << 0, 0, 255, 0, 255, 0, 255, 255)));
  EXPECT_TRUE(SameImage(shade, (cv::Mat_<uchar>(1, 8) << 153, 255, 255, 255, 255, 255, 255, 255)));
}

TEST(Shadows, EachModeKeysAndCompositesTheShadowItsOwnWay) {
  const ShadowScene scene = MakeShadowScene();
  const cv::Mat backdrop(1, 8, CV_8UC3, cv::Scalar(200, 200, 200));
  const cv::Vec3b frameShadow = scene.frame.at<cv::Vec3b>(0, 0);
  const struct {
    ShadowMode mode;
    cv::Vec3b composite;  // where the shadow falls
    cv::Vec4b transparent;
  } cases[] = {
      {ShadowMode::Keep, frameShadow, {60, 66, 72, 255}},
      {ShadowMode::Remove, {200, 200, 200}, {60, 66, 72, 0}},
      // 200 · 153 / 255, and black at 1 − 0.6 opacity, which darkens anything under it as much.
      {ShadowMode::Transfer, {120, 120, 120}, {0, 0, 0, 102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    KeySettings settings = Bare();
    settings.shadows = c.mode;
    cv::Mat composite, transparent;
    Keyer(scene.plate, cv::Mat(), 10, settings, KeyOutput::Composite)
        .Key(scene.frame, backdrop, composite);
    Keyer(scene.plate, cv::Mat(), 10, settings, KeyOutput::Transparent)
        .Key(scene.frame, backdrop, transparent);
    EXPECT_EQ(composite.at<cv::Vec3b>(0, 0), c.composite);
    EXPECT_EQ(transparent.at<cv::Vec4b>(0, 0), c.transparent);
    // The subject and the untouched floor come out as without shadows.
    EXPECT_EQ(composite.at<cv::Vec3b>(0, 2), scene.frame.at<cv::Vec3b>(0, 2));
    EXPECT_EQ(composite.at<cv::Vec3b>(0, 1), cv::Vec3b(200, 200, 200));
  }
}

TEST(Drift, FollowsLightThatDriftsButNeverASubjectThatStays) {
  const cv::Mat plate(4, 8, CV_8UC3, cv::Scalar::all(100));
  const cv::Mat given = plate.clone();
  KeySettings settings = Bare();
  settings.adapt = true;
  CleanKey followed(plate, cv::Mat(), 30, settings);
  // The scene brightens by 40 over the run, the subject stands still through all of it.
  const cv::Rect subject(6, 0, 2, 4);
  constexpr int Frames = 8 * DriftingPlate::FollowFrames;
  cv::Mat frame(plate.size(), CV_8UC3), alpha, plainAlpha;
  for (int i = 0; i <= Frames; ++i) {
    frame.setTo(cv::Scalar::all(100 + 40 * i / Frames));
    frame(subject).setTo(cv::Scalar(200, 50, 50));
    followed.Alpha(frame, alpha);
  }
  CleanKey(plate, cv::Mat(), 30, Bare()).Alpha(frame, plainAlpha);

  cv::Mat expected(plate.size(), CV_8UC1, cv::Scalar(0));
  expected(subject).setTo(255);
  // The fixture shows the fault: against the plate as it was, the brightened scene keys.
  EXPECT_GT(cv::countNonZero(plainAlpha), subject.area());
  EXPECT_TRUE(SameImage(alpha, expected));
  EXPECT_TRUE(SameImage(followed.Plate()(subject), given(subject)));
  double least, most;
  cv::minMaxLoc(followed.Plate().colRange(0, 6).reshape(1), &least, &most);
  EXPECT_GE(least, 130);
  EXPECT_LE(most, 140);
  EXPECT_TRUE(SameImage(plate, given)) << "the caller's plate changed";
}

}  // namespace

TEST(GarbageMatte, BlackIsAlwaysBackgroundWhiteAlwaysSubjectGreyAsKeyed) {
  // One pixel a mask value; the key's own verdict on each is the opposite where it can be.
  const cv::Mat mask = (cv::Mat_<uchar>(1, 4) << 0, 255, 128, 1);
  const GarbageMatte garbage(mask);

  cv::Mat alpha = (cv::Mat_<uchar>(1, 4) << 255, 0, 77, 200);
  garbage.Settle(alpha);
  const cv::Mat settled = (cv::Mat_<uchar>(1, 4) << 0, 255, 77, 200);
  EXPECT_TRUE(SameImage(alpha, settled));

  const cv::Mat frame(1, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat backdrop(1, 4, CV_8UC3, cv::Scalar(200, 100, 50));
  const cv::Mat keyed(1, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat out = keyed.clone();
  garbage.Settle(frame, backdrop, out);
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), backdrop.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1), frame.at<cv::Vec3b>(0, 1));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 2), keyed.at<cv::Vec3b>(0, 2));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 3), keyed.at<cv::Vec3b>(0, 3));
}
