#include <vector>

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

TEST(Drift, TheLookAPixelMatchesFollowsTheLightAndTheOthersStayThePlatesOwn) {
  // Leaves against the sky on the left, still wall in the middle, a subject who stays on the right.
  const cv::Rect tree(0, 0, 4, 4), wall(4, 0, 2, 4), subject(6, 0, 2, 4);
  // The tree's second look, a shadow, never comes in the run.
  constexpr int Sky = 100, Leaf = 180, Shadow = 20, Brighter = 40;
  const cv::Mat plate(4, 8, CV_8UC3, cv::Scalar::all(Sky));
  std::vector<cv::Mat> looks = {plate.clone(), plate.clone()};
  looks[0](tree).setTo(cv::Scalar::all(Leaf));
  looks[1](tree).setTo(cv::Scalar::all(Shadow));
  const std::vector<cv::Mat> given = {looks[0].clone(), looks[1].clone()};
  KeySettings settings = Bare();
  settings.sceneLooks = true;
  KeySettings adapt = settings;
  adapt.adapt = true;
  CleanKey followed(plate, cv::Mat(), 30, adapt);
  ASSERT_TRUE(followed.KnowLooks(looks));
  // The light brightens by Brighter over the run; the tree shows sky and leaves by turns, long
  // enough each that both are among the frames the plate follows on.
  constexpr int Frames = 8 * DriftingPlate::FollowFrames;
  const auto frameAt = [&](int i, bool leaves) {
    cv::Mat frame(plate.size(), CV_8UC3, cv::Scalar::all(Sky + Brighter * i / Frames));
    if (leaves) frame(tree).setTo(cv::Scalar::all(Leaf + Brighter * i / Frames));
    frame(subject).setTo(cv::Scalar(200, 50, 50));
    return frame;
  };
  cv::Mat alpha;
  for (int i = 0; i <= Frames; ++i) followed.Alpha(frameAt(i, i / 8 % 2 == 1), alpha);
  CleanKey still(plate, cv::Mat(), 30, settings);
  still.KnowLooks(looks);

  cv::Mat expected(plate.size(), CV_8UC1, cv::Scalar(0));
  expected(subject).setTo(255);
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "leaves" : "sky");
    cv::Mat plainAlpha;
    still.Alpha(frameAt(Frames, leaves), plainAlpha);
    // The fixture shows the fault: against the looks as they were, the brightened tree keys.
    EXPECT_GT(cv::countNonZero(plainAlpha(tree)), 0);
    followed.Alpha(frameAt(Frames, leaves), alpha);
    EXPECT_TRUE(SameImage(alpha, expected));
  }
  const auto within = [](const cv::Mat& area, double least, double most) {
    double low, high;
    cv::minMaxLoc(area.reshape(1), &low, &high);
    return low >= least && high <= most;
  };
  EXPECT_TRUE(within(followed.Plate()(tree), Sky + Brighter - 10, Sky + Brighter));
  EXPECT_TRUE(within(followed.Plate()(wall), Sky + Brighter - 10, Sky + Brighter));
  ASSERT_EQ(followed.Looks().size(), looks.size());
  EXPECT_TRUE(within(followed.Looks()[0](tree), Leaf + Brighter - 10, Leaf + Brighter));
  EXPECT_TRUE(SameImage(followed.Looks()[1](tree), given[1](tree)));
  for (size_t k = 0; k < looks.size(); ++k) {
    SCOPED_TRACE("look " + std::to_string(k));
    EXPECT_TRUE(SameImage(followed.Looks()[k](wall), followed.Plate()(wall)));
    EXPECT_TRUE(SameImage(followed.Looks()[k](subject), given[k](subject)));
    EXPECT_TRUE(SameImage(looks[k], given[k])) << "the caller's look changed";
  }
}

}  // namespace
