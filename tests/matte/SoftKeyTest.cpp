/*
 * Checks the key that turns the difference between a frame and a plate into alpha, with a ramp
 * around a threshold in place of a hard step. The difference is the largest over the three
 * channels, and the threshold is either one number or an image with a value for each pixel. The
 * faster forms are held against simpler ones: softness 0 against the hard key, the threshold image
 * against the single number, and the search over several scenes and offsets against one-pixel
 * calls.
 */
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "matte/CleanKey.h"
#include "matte/HardKey.h"
#include "matte/KeySettings.h"
#include "matte/SoftKey.h"
#include "support/DifferenceRamp.h"
#include "support/TestImages.h"

namespace {

TEST(SoftKey, WithoutSoftnessIsExactlyTheHardKey) {
  cv::RNG rng(5);
  // 37 wide: two vectors and a few pixels over.
  const cv::Mat plate = RandomPicture({37, 5}, rng);
  const cv::Mat frame = Disturbed(plate, 60, rng);
  const cv::Mat noise(plate.size(), CV_8UC1, cv::Scalar(40));
  // The values sit at the ends of the byte range, where a strict comparison matters: at 0 a
  // difference of one level is already kept, and at 255 nothing is, as no byte difference exceeds
  // it.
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
  // Some ramps run off the byte range. {0, 5} would start at -5, so a difference of 0 already
  // gives about half alpha; {250, 20} would end at 270, so even 255 gives only about 159.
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
        // For threshold 30 and softness 10, a difference of 25 gives 255 · 5 / 20 = 63.75, so 64.
        // The tolerance of 0.5 lets 127.5 round either way. With softness 0 the branches above
        // take every difference, so this division by zero is not reached.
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
    // The difference of 40 is past the ramp's top for thresholds up to 36 and below its foot from
    // 44. Steps of 4 leave only 40 between them, at 255 · 4 / 8 = 127.5, which must round up to
    // 128.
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
    // A quarter of a byte is at most 64, which keeps the thresholds low enough for differences to
    // exceed them.
    const cv::Mat thresholds = RandomPicture(size, rng, CV_8UC1) / 4;
    cv::Mat alpha;
    SoftKeyAlpha(frame, plate, thresholds, 0, alpha);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const cv::Vec3b f = frame.at<cv::Vec3b>(y, x), p = plate.at<cv::Vec3b>(y, x);
        const int largest =
            std::max({std::abs(f[0] - p[0]), std::abs(f[1] - p[1]), std::abs(f[2] - p[2])});
        // Strictly larger: a difference equal to the threshold belongs to the scene.
        EXPECT_EQ(alpha.at<uchar>(y, x), largest > thresholds.at<uchar>(y, x) ? 255 : 0)
            << "at " << x << ", " << y;
      }
    }
  }
}

// Against the plain rule: the least of each scene's key at each offset whose pixel is in the frame.
TEST(SoftKey, NearestSceneGivesTheLeastKeyOfEveryOffsetInsideTheFrame) {
  cv::RNG rng(12);
  struct Case {
    const char* name;
    cv::Size frame;
    cv::Rect box;
    // The reach spans a square of offsets, so 1 gives 9 of them and 2 gives 25. Softness 0 asks
    // for the hard step.
    int reach, softness;
    bool perPixel;
    int sceneUpTo = 0;  // the plate is the frame left of this column: stretches settled at once
    int plateOff = 0;   // else the plate this far off the frame, the look 3: the look decides
  };
  const Case cases[] = {
      {"whole frame, no offsets", {37, 6}, {0, 0, 37, 6}, 0, 8, false},
      {"whole frame, reach 2, its edges cut the offsets", {37, 6}, {0, 0, 37, 6}, 2, 8, true},
      {"a box in the middle, reach 1", {50, 9}, {7, 2, 33, 5}, 1, 3, false},
      {"a box on the right edge, hard", {50, 9}, {20, 3, 30, 6}, 2, 0, true},
      {"a box one pixel wide", {19, 4}, {18, 0, 1, 4}, 1, 0, false},
      {"wide, the plate the frame on the left", {200, 5}, {0, 0, 200, 5}, 1, 8, true, 130},
      {"wide, hard, a box past the plate's match", {200, 5}, {60, 1, 140, 4}, 2, 0, false, 100},
      {"wide, the plate on the ramp, the look below it",
       {200, 3},
       {0, 0, 200, 3},
       0,
       8,
       false,
       0,
       15},
      {"wide, hard, the plate just above", {200, 3}, {0, 0, 200, 3}, 1, 0, false, 0, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat frame = RandomPicture(c.frame, rng);
    // Scenes near the frame, so that keys fall on every side of the threshold.
    cv::Mat made = Disturbed(frame, 40, rng);
    if (c.sceneUpTo > 0) frame.colRange(0, c.sceneUpTo).copyTo(made.colRange(0, c.sceneUpTo));
    cv::Mat madeLook = Disturbed(frame, 40, rng);
    // With threshold 20 and softness 8 the ramp runs from 12 to 28. A plate 15 off gives 255 · 3 /
    // 16, about 48, while the look 3 off gives 0, so stopping at the plate would be wrong. In the
    // hard case 21 is just over 20. The sum saturates, so very bright pixels differ by less.
    if (c.plateOff > 0) {
      cv::add(frame, cv::Scalar(c.plateOff, 0, 0), made);
      cv::add(frame, cv::Scalar(3, 0, 0), madeLook);
    }
    const cv::Mat plate = made, look = madeLook;
    // An empty image means that the single threshold of 20 passed below applies; with an image
    // given, that 20 must have no effect.
    const cv::Mat thresholds = c.perPixel ? RandomPicture(c.frame, rng, CV_8UC1) / 6 : cv::Mat();
    // The pixel's own place goes in first and is skipped in the loops, so no offset appears twice.
    std::vector<cv::Point> offsets{{0, 0}};
    for (int dy = -c.reach; dy <= c.reach; ++dy) {
      for (int dx = -c.reach; dx <= c.reach; ++dx) {
        if (dx != 0 || dy != 0) offsets.emplace_back(dx, dy);
      }
    }
    cv::Mat alpha;
    NearestSoftKeyAlpha(frame, {&plate, &look}, offsets, c.box, thresholds, 20, c.softness, alpha);
    // The result covers the box alone, so its pixel (0, 0) is the box's corner in the frame. The
    // comparison further down subtracts that corner.
    ASSERT_EQ(alpha.size(), c.box.size());

    const cv::Mat everywhere(c.frame, CV_8UC1, cv::Scalar(20));
    const cv::Mat& t = c.perPixel ? thresholds : everywhere;
    for (int y = c.box.y; y < c.box.br().y; ++y) {
      for (int x = c.box.x; x < c.box.br().x; ++x) {
        int least = 255;
        for (const cv::Point o : offsets) {
          const cv::Point at(x + o.x, y + o.y);
          // Offsets that leave the frame are dropped, not clamped to its edge. The offset (0, 0)
          // stays inside, so at least one key is compared for each pixel.
          if (!cv::Rect({}, c.frame).contains(at)) continue;
          for (const cv::Mat* scene : {&plate, &look}) {
            cv::Mat key;
            // The offset moves the scene's pixel only; the frame's pixel and its threshold stay at
            // (x, y). Reading the threshold at the shifted place would give other keys in the
            // per-pixel cases.
            SoftKeyAlpha(frame(cv::Rect(x, y, 1, 1)), (*scene)(cv::Rect(at, cv::Size(1, 1))),
                         t(cv::Rect(x, y, 1, 1)), c.softness, key);
            least = std::min<int>(least, key.at<uchar>(0, 0));
          }
        }
        EXPECT_EQ(alpha.at<uchar>(y - c.box.y, x - c.box.x), least) << "at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
