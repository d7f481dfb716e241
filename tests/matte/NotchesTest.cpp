#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matte/Notches.h"
#include "support/TestImages.h"

namespace {

// Differences from a black plate drawn in text, one string a row: '#' the subject, far from the
// plate; 'w' a weak difference, between the thresholds below; 'n' the noise, under the weak one;
// '.' the scene itself.
constexpr int Weak = 5, Strong = 20, WeakDifference = 14;
// 255 · (14 − 5) / (20 − 5), rounded.
constexpr int WeakAlpha = 153;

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
      const int difference = c == '#' ? 200 : c == 'w' ? WeakDifference : c == 'n' ? 3 : 0;
      d.frame.at<cv::Vec3b>(y, x)[1] = static_cast<uchar>(difference);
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
    Drawing d = Draw(c.drawn);
    const cv::Mat weak(d.alpha.size(), CV_8UC1, cv::Scalar(Weak));
    const cv::Mat strong(d.alpha.size(), CV_8UC1, cv::Scalar(Strong));
    FillNotches(d.frame, d.plate, weak, strong, c.reach, d.alpha);
    EXPECT_TRUE(SameImage(d.alpha, Expected(c.expected)));
  }
}

}  // namespace
