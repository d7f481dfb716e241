/*
 * Checks Despeckle and EnclosedHoles on small keys drawn as text, comparing what they write with a
 * drawing of the expected result. The tables pair a key and a least area with its outcome, and one
 * helper turns the strings into 8-bit images just before the call. Despeckle also runs on random
 * keys against a slower version written here, which labels the whole frame for islands and then
 * again for holes. That version states the same rules a second time, so a change to the rules must
 * reach it as well as the table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "matte/Islands.h"
#include "support/OracleSizes.h"
#include "support/TestImages.h"

namespace {

// A key drawn in text, one string a row: '#' 255, '+' 100 (a soft fringe), '.' 0.
cv::Mat Drawn(const std::vector<std::string>& rows) {
  // The first string sets the width, so there must be at least one row and none may be shorter
  // than the first.
  cv::Mat alpha(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
  for (int y = 0; y < alpha.rows; ++y) {
    for (int x = 0; x < alpha.cols; ++x) {
      const char c = rows[y][x];
      alpha.at<uchar>(y, x) = c == '#' ? 255 : c == '+' ? 100 : 0;
    }
  }
  return alpha;
}

// minArea is the smallest area that survives: with 5, an island of 5 pixels stays and one of 4
// goes. Holes follow the same limit.
struct SpeckleCase {
  std::string name;
  int minArea;
  std::vector<std::string> key, expected;
};

TEST(Despeckle, RemovesSmallIslandsAndFillsSmallHolesWhateverTheirShape) {
  // Two cases go against plain size. The limb beside the body is 5 by 2, 10 pixels and under the
  // limit of 20, but it is measured with its body as one island of 28. The notch is 2 pixels,
  // under 5, and stays because it touches the top edge.
  const SpeckleCase cases[] = {
      {"an island one pixel short goes",
       5,
       {"......", ".####.", "......", "......", "......", "......"},
       {"......", "......", "......", "......", "......", "......"}},
      {"an island of the size stays",
       5,
       {"......", ".#####", "......", "......", "......", "......"},
       {"......", ".#####", "......", "......", "......", "......"}},
      {"diagonal neighbours make one island",
       4,
       {"#.....", ".#....", "..#...", "...#..", "......", "......"},
       {"#.....", ".#....", "..#...", "...#..", "......", "......"}},
      {"a soft fringe counts with its island",
       6,
       {"......", ".+++..", ".+#+..", "......", "......", "......"},
       {"......", ".+++..", ".+#+..", "......", "......", "......"}},
      {"a faint speckle goes",
       3,
       {"......", "..+...", "..+...", "......", "......", "......"},
       {"......", "......", "......", "......", "......", "......"}},
      {"a hole inside the subject fills",
       3,
       {"......", ".####.", ".#..#.", ".####.", "......", "......"},
       {"......", ".####.", ".####.", ".####.", "......", "......"}},
      {"a soft hole fills",
       2,
       {"......", ".###..", ".#+#..", ".###..", "......", "......"},
       {"......", ".###..", ".###..", ".###..", "......", "......"}},
      {"a hole of the size stays",
       2,
       {"......", ".####.", ".#..#.", ".####.", "......", "......"},
       {"......", ".####.", ".#..#.", ".####.", "......", "......"}},
      {"a notch open to the border stays",
       5,
       {"#.####", "#.####", "######", "######", "######", "######"},
       {"#.####", "#.####", "######", "######", "######", "######"}},
      {"a limb two pixels wide stays with its body",
       20,
       {"........", "###.....", "###.....", "########", "########", "###.....", "###.....",
        "........"},
       {"........", "###.....", "###.....", "########", "########", "###.....", "###.....",
        "........"}},
      {"size 1 keeps everything",
       1,
       {"#.....", "......", "..###.", "..#.#.", "..###.", "......"},
       {"#.....", "......", "..###.", "..#.#.", "..###.", "......"}},
  };
  for (const SpeckleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat key = Drawn(c.key);
    cv::Mat out;
    Despeckle(key, c.minArea, out);
    EXPECT_TRUE(SameImage(out, Drawn(c.expected)));
    // In place gives the same.
    cv::Mat inPlace = key.clone();
    // Source and destination are one image here, so a pixel already rewritten must not change how
    // the island or hole around it is judged.
    Despeckle(inPlace, c.minArea, inPlace);
    EXPECT_TRUE(SameImage(inPlace, out));
  }
}

// Despeckling by labelling the whole frame twice, the plain way, to check the quicker one.
cv::Mat DespeckledByWholeFrame(const cv::Mat& alpha, int minArea) {
  cv::Mat out = alpha.clone(), labels, stats, centroids;
  // Label 0 is the background, so the loop starts at 1. Soft pixels count as island here and,
  // being under 255, as hole in the second pass.
  const int islands = cv::connectedComponentsWithStats(out > 0, labels, stats, centroids, 8);
  for (int k = 1; k < islands; ++k) {
    if (stats.at<int>(k, cv::CC_STAT_AREA) < minArea) out.setTo(0, labels == k);
  }
  // Holes are labelled in the result of the first pass, not in alpha. With minArea 9, a 3 by 3
  // hole around a one-pixel speck first loses the speck and then measures 9, so it stays; measured
  // in alpha it would be 8 and fill.
  const int holes = cv::connectedComponentsWithStats(out < 255, labels, stats, centroids, 8);
  for (int k = 1; k < holes; ++k) {
    const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                       stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    // br() lies one past the last pixel, so it equals cols or rows exactly when the hole touches
    // the right or bottom edge.
    const bool border =
        box.x == 0 || box.y == 0 || box.br().x == out.cols || box.br().y == out.rows;
    if (stats.at<int>(k, cv::CC_STAT_AREA) < minArea && !border) out.setTo(255, labels == k);
  }
  return out;
}

// Blobs with holes of their own, scattered specks and a few soft pixels.
cv::Mat SpeckledKey(cv::Size size, cv::RNG& rng) {
  cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
  const cv::Rect whole(cv::Point(), size);
  for (int i = 0; i < 6; ++i) {
    // A corner may fall up to 4 pixels before the frame or just past its end, so blobs get cut by
    // the edges. Clipping to the frame keeps the view valid, and a blob wholly outside becomes an
    // empty view that sets nothing.
    const cv::Point corner(rng.uniform(-4, size.width + 1), rng.uniform(-4, size.height + 1));
    alpha(cv::Rect(corner, cv::Size(rng.uniform(2, 14), rng.uniform(2, 14))) & whole).setTo(255);
  }
  cv::Mat speckle(size, CV_8UC1);
  // One draw from 0 to 99 decides each pixel: about 12 in 100 are cleared, 9 set full and 1 made
  // soft. The ranges don't overlap, so the three steps could run in any order.
  rng.fill(speckle, cv::RNG::UNIFORM, 0, 100);
  alpha.setTo(0, speckle < 12);
  alpha.setTo(255, speckle > 90);
  alpha.setTo(100, speckle == 50);
  return alpha;
}

TEST(Despeckle, AgreesWithLabellingTheWholeFrame) {
  // The fixed seed repeats the same keys on each run. One generator serves the whole loop, so
  // adding a size or a trial changes the keys that come after it.
  cv::RNG rng(12);
  for (const cv::Size& size : OracleSizes) {
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(cv::format("%d x %d, trial %d", size.width, size.height, trial));
      const cv::Mat alpha = SpeckledKey(size, rng);
      const int minArea = rng.uniform(2, 30);
      cv::Mat out;
      Despeckle(alpha, minArea, out);
      EXPECT_TRUE(SameImage(out, DespeckledByWholeFrame(alpha, minArea))) << "size " << minArea;
    }
  }
}

// box is the rectangle the call should return, around the holes it keeps; it is empty where none
// is kept.
struct HoleCase {
  std::string name;
  int minArea;
  std::vector<std::string> key, holes;
  cv::Rect box;
};

TEST(EnclosedHoles, AreWhatTheKeysFullPixelsEncloseOfAnySize) {
  // In the first case the soft pixels belong to the hole: 4 by 2 gives 8, just the least area. The
  // last three use a least area of 0, so only a way out to the scene or the frame's edge can
  // explain an empty result.
  const HoleCase cases[] = {
      {"a large hole, fringe and all",
       8,
       {"........", ".######.", ".#+..+#.", ".#....#.", ".######.", "........"},
       {"........", "........", "..####..", "..####..", "........", "........"},
       {2, 2, 4, 2}},
      {"of two holes, the one smaller than the least area is left",
       2,
       {"........", ".######.", ".#.#####", ".####..#", ".#######", "........"},
       {"........", "........", "........", ".....##.", "........", "........"},
       {5, 3, 2, 1}},
      {"a gap that reaches the scene around is none",
       0,
       {"........", ".######.", ".#....#.", ".#.....#", ".######.", "........"},
       {"........", "........", "........", "........", "........", "........"},
       {}},
      {"a gap that leaks out through a diagonal is none",
       0,
       {"......", ".###..", ".#..#.", ".###..", "......"},
       {"......", "......", "......", "......", "......"},
       {}},
      {"a gap against the frame's edge is none",
       0,
       {"#####", "#...#", "#...#"},
       {".....", ".....", "....."},
       {}},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat holes;
    // The call fills holes, so this line has to come before the comparison below.
    EXPECT_EQ(EnclosedHoles(Drawn(c.key), c.minArea, holes), c.box);
    EXPECT_TRUE(SameImage(holes, Drawn(c.holes)));
  }
}

}  // namespace
