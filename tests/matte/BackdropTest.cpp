/*
 * Checks FitPicture in two ways: its default fit must give the same pixels as FitBackground, and
 * each Fit must put a drawn circle where the geometry says. The first test goes through the global
 * Background, which FitBackground replaces with the fitted picture.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "app/Startup.h"
#include "keying/Keying.h"
#include "matte/Backdrop.h"
#include "support/TestImages.h"

namespace {

struct FitCase {
  cv::Size picture, frame;
};

TEST(FitPicture, FitsAsTheWindowProgramFitsItsBackground) {
  // Enlarging, shrinking, equal sizes, and one that shrinks across while it enlarges down.
  const FitCase cases[] = {
      {{5, 3}, {11, 7}}, {{11, 7}, {4, 3}}, {{6, 4}, {6, 4}}, {{9, 2}, {3, 8}}};
  cv::RNG rng(13);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(cv::format("%dx%d to %dx%d", c.picture.width, c.picture.height, c.frame.width,
                            c.frame.height));
    const cv::Mat picture = RandomPicture(c.picture, rng);
    Background = Classic(picture);
    FitBackground(MakeImage(c.frame.width, c.frame.height, cv::Scalar::all(0)).get());

    EXPECT_TRUE(SameImage(FitPicture(picture, c.frame), AsMat(Background.get())));
  }
}

// The bounding box of a picture's light pixels.
cv::Rect LightArea(const cv::Mat& picture) {
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  // The dark blue ground has a grey value of about 5 and the bars 0, so only the white circle
  // passes 127.
  return cv::boundingRect(grey > 127);
}

TEST(FitPicture, CoverAndContainKeepACircleRoundStretchDoesNot) {
  // A wide picture with a circle in the middle, into a square frame.
  cv::Mat wide(20, 40, CV_8UC3, cv::Scalar(40, 0, 0));
  cv::circle(wide, {20, 10}, 8, cv::Scalar::all(255), cv::FILLED);
  const cv::Size square(20, 20);
  struct Case {
    const char* name;
    Fit fit;
    cv::Rect circle;   // where the circle lands
    cv::Vec3b corner;  // the frame's top left pixel
  };
  // The circle covers x 12 to 28 and y 2 to 18. Cover keeps the scale and cuts 10 columns from
  // each side, so x becomes 2. Contain halves the picture to 20 x 10 with bars of 5 rows, so y
  // becomes 2 / 2 + 5 = 6. Stretch halves x only.
  const Case cases[] = {
      {"cover crops the sides", Fit::Cover, {2, 2, 17, 17}, {40, 0, 0}},
      {"contain leaves bars above and below", Fit::Contain, {6, 6, 9, 9}, {0, 0, 0}},
      {"stretch squeezes it", Fit::Stretch, {6, 2, 9, 17}, {40, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat fitted = FitPicture(wide, square, c.fit);
    ASSERT_EQ(fitted.size(), square);
    const cv::Rect circle = LightArea(fitted);
    // One pixel of slack, since resizing blurs the circle's rim and the grey limit may fall on
    // either side.
    EXPECT_LE(std::abs(circle.x - c.circle.x), 1) << circle;
    EXPECT_LE(std::abs(circle.y - c.circle.y), 1) << circle;
    EXPECT_LE(std::abs(circle.width - c.circle.width), 1) << circle;
    EXPECT_LE(std::abs(circle.height - c.circle.height), 1) << circle;
    EXPECT_EQ(fitted.at<cv::Vec3b>(0, 0), c.corner);
  }
}

}  // namespace
