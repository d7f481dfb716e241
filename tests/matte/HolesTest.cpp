/*
 * Checks which holes in a keyed subject FillCamouflage closes, on small pictures written as text.
 * Draw turns a drawing into a frame, a black plate and the alpha before filling, Expected turns a
 * second drawing into the alpha wanted after it, and the test compares the two pixel for pixel.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matte/Holes.h"
#include "support/TestImages.h"

namespace {

// Differences from a black plate drawn in text, one string a row: '#' the subject, keyed full;
// 'c' camouflage, above one and a half times the weak threshold and under the key's; 'e' above
// the weak threshold but under one and a half times it; 'n' the noise, under the weak one; '.'
// the scene itself.
constexpr int Weak = 5;

// The values sit around Weak and its one and a half times, 5 and 7.5: 14 passes both, 7 only the
// first and 3 neither. Changing Weak means choosing them again.
int Difference(char c) {
  switch (c) {
    case '#':
      return 200;
    case 'c':
      return 14;
    case 'e':
      return 7;
    case 'n':
      return 3;
    default:
      return 0;
  }
}

struct Drawing {
  cv::Mat frame, plate, alpha;
};

// The first row sets the width, so there must be at least one row and none may be shorter than it:
// the characters are read without a bounds check.
Drawing Draw(const std::vector<std::string>& rows) {
  const cv::Size size(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  Drawing d{cv::Mat(size, CV_8UC3, cv::Scalar(0)), cv::Mat(size, CV_8UC3, cv::Scalar(0)),
            cv::Mat(size, CV_8UC1, cv::Scalar(0))};
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const char c = rows[y][x];
      // One channel carries the whole difference and the other two stay 0, so over the black plate
      // a pixel's largest channel difference is exactly the value Difference gives.
      d.frame.at<cv::Vec3b>(y, x)[2] = static_cast<uchar>(Difference(c));
      // Camouflage starts at alpha 0 like the scene, so a 255 there afterwards can only come from
      // the fill.
      if (c == '#') d.alpha.at<uchar>(y, x) = 255;
    }
  }
  return d;
}

// The alpha expected: '#' 255, anything else 0.
cv::Mat Expected(const std::vector<std::string>& rows) {
  cv::Mat alpha(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
  for (int y = 0; y < alpha.rows; ++y) {
    // The matrix is created without a fill value, so every pixel has to be written, the zeros too.
    for (int x = 0; x < alpha.cols; ++x) alpha.at<uchar>(y, x) = rows[y][x] == '#' ? 255 : 0;
  }
  return alpha;
}

struct HoleCase {
  std::string name;
  int window, minArea;
  std::vector<std::string> drawn, expected;
};

TEST(Holes, FillCamouflageTheSubjectEnclosesAndLeaveTheSceneSeenThrough) {
  // Several cases differ from the first in one thing only. Its hole is 5 by 3, 15 pixels, and
  // fills at a least area of 0 but not at 16; taking one pixel out of the wall leaves all of it
  // open. In the case with a gap, camouflage covers columns 2 to 5: 2 to 4 fill, while 5, next to
  // the gap, stays open.
  const HoleCase cases[] = {
      {"an enclosed hole of camouflage fills however large",
       1,
       0,
       {".........", ".#######.", ".#ccccc#.", ".#ccccc#.", ".#ccccc#.", ".#######.", "........."},
       {".........", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", "........."}},
      {"an enclosed hole of the scene with its noise stays open",
       1,
       0,
       {".........", ".#######.", ".#n.n.n#.", ".#.n.n.#.", ".#n.n.n#.", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."}},
      {"a few pixels of stronger noise in the scene seen through stay open",
       1,
       0,
       {".........", ".#######.", ".#.....#.", ".#..c..#.", ".#.....#.", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."}},
      {"differences above the weak threshold but under one and a half times it stay open",
       1,
       0,
       {".........", ".#######.", ".#eeeee#.", ".#eeeee#.", ".#eeeee#.", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."}},
      {"camouflage beside a gap in one hole fills but for its rim by the gap",
       1,
       0,
       {"..........", ".########.", ".#cccc..#.", ".#cccc..#.", ".#cccc..#.", ".########.",
        ".........."},
       {"..........", ".########.", ".####...#.", ".####...#.", ".####...#.", ".########.",
        ".........."}},
      {"camouflage open to the scene around is a notch, not a hole",
       1,
       0,
       {".........", ".#######.", ".#ccccc#.", ".#ccccc#.", ".#ccccc..", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.......", ".#######.", "........."}},
      {"camouflage against the frame's edge is not enclosed",
       1,
       0,
       {"#######", "#ccccc#", "#ccccc#", "#ccccc#", "#cc####"},
       {"#######", "#.....#", "#.....#", "#.....#", "#..####"}},
      {"a hole smaller than the least area is left to despeckle",
       1,
       16,
       {".........", ".#######.", ".#ccccc#.", ".#ccccc#.", ".#ccccc#.", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."}},
      {"no window changes nothing",
       0,
       0,
       {".........", ".#######.", ".#ccccc#.", ".#ccccc#.", ".#ccccc#.", ".#######.", "........."},
       {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."}},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drawn afresh for each case, because FillCamouflage changes the alpha in place.
    Drawing d = Draw(c.drawn);
    // The weak threshold is passed as a map with a value for each pixel; a flat one lets the
    // drawing alone decide the result.
    const cv::Mat weak(d.alpha.size(), CV_8UC1, cv::Scalar(Weak));
    cv::Mat holes;
    FillCamouflage(d.frame, d.plate, weak, c.window, c.minArea, d.alpha, holes);
    EXPECT_TRUE(SameImage(d.alpha, Expected(c.expected)));
  }
}

}  // namespace
