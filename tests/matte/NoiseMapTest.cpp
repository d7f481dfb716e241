#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "matte/CleanKey.h"
#include "matte/KeySettings.h"
#include "matte/NoiseMap.h"
#include "support/TestImages.h"

namespace {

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

}  // namespace
