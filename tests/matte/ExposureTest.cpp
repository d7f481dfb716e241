#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "matte/CleanKey.h"
#include "matte/Exposure.h"
#include "matte/KeySettings.h"
#include "matte/NoiseMap.h"
#include "matte/SoftKey.h"
#include "support/BareSettings.h"
#include "support/TestImages.h"

namespace {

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

TEST(Exposure, AppliesEachChannelsGainAndOffsetRoundedAndSaturatedAtEveryWidth) {
  const ExposureCase cases[] = {
      {"unchanged", {1, 1, 1}, {0, 0, 0}},
      {"halves round to even", {1, 0.5f, 1.5f}, {0.5f, 0, -0.5f}},
      {"clipped above and below", {4, 0.25f, 1.3f}, {64, -64, -7.25f}},
  };
  cv::RNG rng(13);
  // Wide enough for whole vectors of every width, and a tail past them.
  const cv::Mat plate = RandomPicture({83, 5}, rng);
  for (const ExposureCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat out;
    ApplyExposure(plate, {c.gain, c.offset}, out);
    int wrong = 0;
    for (int y = 0; y < plate.rows; ++y) {
      for (int x = 0; x < plate.cols; ++x) {
        for (int k = 0; k < 3; ++k) {
          const float exposed = c.gain[k] * plate.at<cv::Vec3b>(y, x)[k] + c.offset[k];
          wrong += out.at<cv::Vec3b>(y, x)[k] != cv::saturate_cast<uchar>(exposed);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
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

}  // namespace
