#include <gtest/gtest.h>

#include "matte/HardKey.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "matte/Shadows.h"
#include "support/BareSettings.h"
#include "support/TestImages.h"

namespace {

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

}  // namespace
