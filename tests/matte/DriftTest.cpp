#include <gtest/gtest.h>

#include "matte/CleanKey.h"
#include "matte/Drift.h"
#include "matte/KeySettings.h"
#include "support/BareSettings.h"
#include "support/TestImages.h"

namespace {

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
