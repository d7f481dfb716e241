/*
 * Checks FillNotches on drawn frames and CloseInBands against OpenCV's own closing. A drawing
 * yields a black plate, a frame that differs from it by a chosen amount at each pixel, and a
 * starting alpha that holds just the strong pixels. FillNotches then has to raise the weak pixels
 * inside the outline and leave the others at 0. The closing test uses random masks of several
 * shapes, since working in bands must not show in the result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "matte/Closing.h"
#include "matte/Notches.h"
#include "support/TestImages.h"

namespace {

// Differences from a black plate drawn in text, one string a row: '#' the subject, far from the
// plate; 'w' a weak difference, between the thresholds below; 'n' the noise, under the weak one;
// '.' the scene itself.
constexpr int Weak = 5, Strong = 20, WeakDifference = 14;
// 255 · (14 − 5) / (20 − 5), rounded.
constexpr int WeakAlpha = 153;

// alpha is both input and output: it goes in with the subject at 255 and comes back with the
// notches filled.
struct Drawing {
  cv::Mat frame, plate, alpha;
};

Drawing Draw(const std::vector<std::string>& rows) {
  const cv::Size size(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  Drawing d{cv::Mat(size, CV_8UC3, cv::Scalar(0)), cv::Mat(size, CV_8UC3, cv::Scalar(0)),
            cv::Mat(size, CV_8UC1, cv::Scalar(0))};
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const char c = rows[y][x];
      // The plate is black, so a pixel's value is its difference. 3 lies under the weak threshold
      // of 5, 14 between the two, and 200 far above the strong one of 20.
      const int difference = c == '#' ? 200 : c == 'w' ? WeakDifference : c == 'n' ? 3 : 0;
      // Only green differs, so the difference must not be averaged over the channels: 14 would
      // shrink to about 5.
      d.frame.at<cv::Vec3b>(y, x)[1] = static_cast<uchar>(difference);
      // Weak pixels start at 0 like the scene, so any alpha they end with was put there by
      // FillNotches.
      if (c == '#') d.alpha.at<uchar>(y, x) = 255;
    }
  }
  return d;
}

// The alpha expected: '#' 255, 'w' the weak pixel's share, anything else 0.
cv::Mat Expected(const std::vector<std::string>& rows) {
  cv::Mat alpha(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
  for (int y = 0; y < alpha.rows; ++y) {
    for (int x = 0; x < alpha.cols; ++x) {
      const char c = rows[y][x];
      alpha.at<uchar>(y, x) = c == '#' ? 255 : c == 'w' ? WeakAlpha : 0;
    }
  }
  return alpha;
}

struct NotchCase {
  std::string name;
  int reach;
  std::vector<std::string> drawn, expected;
};

TEST(Notches, FillWeakDifferencesInsideTheOutlineAndNothingPastIt) {
  // With reach 1, the notch 2 pixels wide stays open in its top row and fills at 153 in the row
  // below, while a gap of 3 stays open throughout. At the frame's bottom edge the last row behaves
  // like such a mouth.
  const NotchCase cases[] = {
      {"a pinhole of weak difference fills in proportion",
       1,
       {".......", ".#####.", ".##w##.", ".#####.", "......."},
       {".......", ".#####.", ".##w##.", ".#####.", "......."}},
      {"a pinhole at the noise stays scene",
       1,
       {".......", ".#####.", ".##n##.", ".#####.", "......."},
       {".......", ".#####.", ".##.##.", ".#####.", "......."}},
      {"a notch twice the reach across fills below its mouth",
       1,
       {"........", ".##ww##.", ".##ww##.", ".######.", "........"},
       {"........", ".##..##.", ".##ww##.", ".######.", "........"}},
      {"a gap wider than twice the reach stays open",
       1,
       {".........", ".##www##.", ".##www##.", ".##www##.", ".........", "........."},
       {".........", ".##...##.", ".##...##.", ".##...##.", ".........", "........."}},
      {"a weak fringe along the outline stays scene",
       2,
       {"wwwwwww", "w#####w", "w#####w", "w#####w", "wwwwwww"},
       {".......", ".#####.", ".#####.", ".#####.", "......."}},
      {"within reach of the frame's edge, what lies past it counts as scene",
       1,
       {".######.", ".######.", ".##ww##.", ".##ww##.", ".##ww##."},
       {".######.", ".######.", ".##ww##.", ".##ww##.", ".##..##."}},
      {"no reach changes nothing",
       0,
       {".......", ".#####.", ".##w##.", ".#####.", "......."},
       {".......", ".#####.", ".##.##.", ".#####.", "......."}},
  };
  for (const NotchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drawn afresh for each case, because FillNotches writes into d.alpha.
    Drawing d = Draw(c.drawn);
    // The thresholds are images with a value for each pixel; flat ones keep the expected alpha the
    // same everywhere.
    const cv::Mat weak(d.alpha.size(), CV_8UC1, cv::Scalar(Weak));
    const cv::Mat strong(d.alpha.size(), CV_8UC1, cv::Scalar(Strong));
    FillNotches(d.frame, d.plate, weak, strong, c.reach, d.alpha);
    EXPECT_TRUE(SameImage(d.alpha, Expected(c.expected)));
  }
}

TEST(Notches, ClosingInBandsGivesOpenCVsClosingOfTheWhole) {
  const struct {
    const char* name;
    cv::Size size;
    int shape, reach;
  } cases[] = {
      {"a frame's box, the notches' disc", {1280, 400}, cv::MORPH_ELLIPSE, 2},
      {"tall and narrow, a wide disc", {150, 2000}, cv::MORPH_ELLIPSE, 9},
      {"a square", {700, 500}, cv::MORPH_RECT, 3},
      {"too small to split", {40, 30}, cv::MORPH_ELLIPSE, 2},
  };
  cv::RNG rng(21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Specks and blobs, with gaps of every width, touching the edges.
    cv::Mat noise(c.size, CV_8UC1), mask;
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    // The blur merges single-pixel noise into blobs. Cutting at 128, about the mean, then sets
    // roughly half of the mask.
    cv::GaussianBlur(noise, noise, {0, 0}, 1.5);
    cv::compare(noise, 128, mask, cv::CMP_GT);
    // An odd side gives the shape a centre pixel: reach 9 makes it 19 across.
    const cv::Mat shape = cv::getStructuringElement(c.shape, {2 * c.reach + 1, 2 * c.reach + 1});
    cv::Mat expected, banded;
    // The explicit 0 makes what lies past the edge count as scene in the erosion too, which
    // OpenCV's default border value does not. Set pixels within reach of the edge are therefore
    // cleared, and the banded closing has to do the same at the frame's edges but not where bands
    // meet.
    cv::morphologyEx(mask, expected, cv::MORPH_CLOSE, shape, {-1, -1}, 1,
                     cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
    CloseInBands(mask, shape, banded);
    EXPECT_TRUE(SameImage(banded, expected));
    // The fixture shows the fault: the closing changes the mask.
    EXPECT_FALSE(SameImage(mask, expected));
  }
}

}  // namespace
