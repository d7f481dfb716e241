#include <functional>

#include <gtest/gtest.h>

#include "matte/HardKey.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "matte/Shadows.h"
#include "support/BareSettings.h"
#include "support/TestImages.h"

namespace {

// A 32 × 32 grey floor (100, 110, 120), and on it a 24 × 24 region that the key keeps; the window
// around a pixel of its middle lies wholly inside it.
const cv::Vec3b Floor(100, 110, 120);
const cv::Rect Region(4, 4, 24, 24);
const cv::Rect Middle(11, 11, 10, 10);
const cv::Point Centre(16, 16);

// The floor with a grain of its own, a quarter either way at most, the same in each channel so
// that its colour stays; the centre left as the floor is.
cv::Mat TexturedFloor() {
  cv::Mat grain(32, 32, CV_32F);
  cv::RNG rng(7);
  rng.fill(grain, cv::RNG::UNIFORM, 0.75, 1.25);
  grain.at<float>(Centre) = 1;
  cv::Mat floor(32, 32, CV_32FC3, cv::Scalar(Floor[0], Floor[1], Floor[2])),
      grains[] = {grain, grain, grain}, three;
  cv::merge(grains, 3, three);
  cv::Mat plate;
  cv::Mat(floor.mul(three)).convertTo(plate, CV_8UC3);
  return plate;
}

cv::Mat FlatFloor() {
  return cv::Mat(32, 32, CV_8UC3, cv::Scalar(Floor[0], Floor[1], Floor[2]));
}

// The plate with the region at 60 % of its brightness.
cv::Mat InShadow(const cv::Mat& plate) {
  cv::Mat frame = plate.clone();
  frame(Region) = plate(Region) * 0.6;
  return frame;
}

struct Scene {
  cv::Mat plate, frame;
};

TEST(Shadows, TakesOutARegionThatKeepsThePlatesTextureAndKeepsAnObjectThatBringsItsOwn) {
  const struct {
    const char* name;
    std::function<Scene()> make;
    bool shadow;  // the middle of the region taken out
  } cases[] = {
      {"the textured floor darkened",
       [] {
         return Scene{TexturedFloor(), InShadow(TexturedFloor())};
       },
       true},
      {"a flat dark object in the floor's colour at the shadow's brightness",
       [] {
         Scene scene{TexturedFloor(), TexturedFloor()};
         scene.frame(Region).setTo(cv::Scalar(60, 66, 72));
         return scene;
       },
       false},
      {"a dark object textured otherwise than the floor",
       [] {
         Scene scene{TexturedFloor(), InShadow(TexturedFloor())};
         cv::Mat turned;
         cv::flip(scene.frame(Region), turned, -1);
         turned.copyTo(scene.frame(Region));
         return scene;
       },
       false},
      {"the floor darkened under a stronger grain of the object's own",
       [] {
         Scene scene{TexturedFloor(), InShadow(TexturedFloor())};
         cv::Mat own(Region.size(), CV_32F), three, darker;
         cv::RNG rng(11);
         rng.fill(own, cv::RNG::UNIFORM, 0.55, 1.45);
         const cv::Mat owns[] = {own, own, own};
         cv::merge(owns, 3, three);
         scene.frame(Region).convertTo(darker, CV_32FC3);
         cv::Mat(darker.mul(three)).convertTo(scene.frame(Region), CV_8UC3);
         return scene;
       },
       false},
      {"a flat floor darkened: nothing there tells it from a dark flat object",
       [] {
         return Scene{FlatFloor(), InShadow(FlatFloor())};
       },
       false},
      {"a flat floor darkened where it joins the darkened texture of a board across it",
       [] {
         Scene scene{FlatFloor(), FlatFloor()};
         TexturedFloor()(cv::Rect(0, 0, 12, 32)).copyTo(scene.plate(cv::Rect(0, 0, 12, 32)));
         scene.frame = InShadow(scene.plate);
         return scene;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = c.make();
    cv::Mat alpha(32, 32, CV_8UC1, cv::Scalar(0)), shade;
    alpha(Region).setTo(255);
    FindShadows(scene.frame, scene.plate, cv::Mat(), alpha, &shade);
    const cv::Mat middle = alpha(Middle);
    EXPECT_EQ(cv::countNonZero(middle), c.shadow ? 0 : Middle.area());
    EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(0, 0, 32, 4))), 0);
    if (c.shadow) {
      double least = 0, most = 0;
      cv::minMaxLoc(shade(Middle), &least, &most);
      // 0.6 · 255, within the rounding of the frame's levels.
      EXPECT_GE(least, 150);
      EXPECT_LE(most, 156);
    } else {
      EXPECT_EQ(cv::countNonZero(shade(Middle) != 255), 0);
    }
  }
}

TEST(Shadows, LeavesAPixelOfAnotherColourInAShadowAndTheSubjectBesideIt) {
  cv::Mat plate = TexturedFloor(), frame = InShadow(plate);
  // A subject standing in the shadow's middle, and one on the lit floor.
  frame(cv::Rect(15, 15, 2, 2)).setTo(cv::Scalar(90, 30, 20));
  frame(cv::Rect(29, 12, 2, 8)).setTo(cv::Scalar(20, 22, 24));
  cv::Mat alpha;
  HardKeyAlpha(frame, plate, 10, alpha);
  const cv::Mat keyed = alpha.clone();
  FindShadows(frame, plate, cv::Mat(), alpha, nullptr);
  EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(15, 15, 2, 2))), 4);
  EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(29, 12, 2, 8))), 16);
  EXPECT_EQ(alpha.at<uchar>(12, 12), 0);
  // Nothing the key did not keep comes in.
  EXPECT_EQ(cv::countNonZero(alpha & ~keyed), 0);
}

TEST(Shadows, EachModeKeysAndCompositesTheShadowItsOwnWay) {
  const cv::Mat plate = TexturedFloor();
  cv::Mat frame = InShadow(plate);
  const cv::Point subject(30, 16);
  frame.at<cv::Vec3b>(subject) = cv::Vec3b(90, 30, 20);
  const cv::Mat backdrop(32, 32, CV_8UC3, cv::Scalar(200, 200, 200));
  const struct {
    ShadowMode mode;
    cv::Vec3b composite;  // at the shadow's centre, where the floor is (100, 110, 120)
    cv::Vec4b transparent;
  } cases[] = {
      {ShadowMode::Keep, {60, 66, 72}, {60, 66, 72, 255}},
      {ShadowMode::Remove, {200, 200, 200}, {60, 66, 72, 0}},
      // 200 · 153 / 255, and black at 1 − 0.6 opacity, which darkens anything under it as much.
      {ShadowMode::Transfer, {120, 120, 120}, {0, 0, 0, 102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    KeySettings settings = Bare();
    settings.shadows = c.mode;
    cv::Mat composite, transparent;
    Keyer(plate, cv::Mat(), 10, settings, KeyOutput::Composite).Key(frame, backdrop, composite);
    Keyer(plate, cv::Mat(), 10, settings, KeyOutput::Transparent).Key(frame, backdrop, transparent);
    EXPECT_EQ(composite.at<cv::Vec3b>(Centre), c.composite);
    EXPECT_EQ(transparent.at<cv::Vec4b>(Centre), c.transparent);
    // The subject and the untouched floor come out as without shadows.
    EXPECT_EQ(composite.at<cv::Vec3b>(subject), frame.at<cv::Vec3b>(subject));
    EXPECT_EQ(composite.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
  }
}

TEST(Shadows, UsesTheNoiseMapToTellTextureFromNoise) {
  // The same darkened grain, against a noise map that says it is all noise: the plate is flat
  // there, and the shadow stays.
  const cv::Mat plate = TexturedFloor(), frame = InShadow(plate);
  const struct {
    int noise;
    bool shadow;
  } cases[] = {{2, true}, {40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noise);
    cv::Mat alpha(32, 32, CV_8UC1, cv::Scalar(0));
    alpha(Region).setTo(255);
    FindShadows(frame, plate, cv::Mat(32, 32, CV_8UC1, cv::Scalar(c.noise)), alpha, nullptr);
    EXPECT_EQ(cv::countNonZero(alpha(Middle)), c.shadow ? 0 : Middle.area());
  }
}

}  // namespace
