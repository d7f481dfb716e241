#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "matte/EdgeAlpha.h"
#include "support/SoftBorder.h"
#include "support/TestImages.h"

namespace {

TEST(EdgeAlpha, SolvesASoftBorderToItsShareOfTheSubjectOnTheSideTheKeyChoseButAtItsOutline) {
  struct BorderCase {
    const char* name;
    cv::Size size;
    int border;  // the first mixed column
  };
  const BorderCase cases[] = {
      {"a border in whole cells", {128, 32}, 88},
      {"a border in the last cells' extra pixels", {131, 35}, 121},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SoftBorder edge = MakeSoftBorder(c.size, c.border, {230, 40, 250});
    ASSERT_GT(cv::countNonZero((edge.refined > 0) & (edge.refined < 255)), 0);
    cv::Mat solved = edge.refined.clone();
    EdgeAlpha().Solve(edge.frame, edge.plate, edge.key, solved);

    int wrong = 0;
    double solvedError = 0, refinedError = 0;
    for (int y = 0; y < c.size.height; ++y) {
      // The row's last pixel of the key, and the one before it, are its outline.
      int outline = c.border;
      while (edge.key.at<uchar>(y, outline + 1) == 255) ++outline;
      for (int x = c.border; x < c.border + 8; ++x) {
        const int truth = edge.truth.at<uchar>(y, x), refined = edge.refined.at<uchar>(y, x);
        // On the key's side of half but at its outline; a pixel left wholly one thing moves only
        // by a fifth or more.
        int expected = refined < 128      ? std::min(truth, 127)
                       : x >= outline - 1 ? truth
                                          : std::max(truth, 128);
        if ((refined == 255 && truth > 204) || (refined == 0 && truth < 51)) expected = refined;
        wrong += std::abs(solved.at<uchar>(y, x) - expected) > 3;
        solvedError += std::abs(solved.at<uchar>(y, x) - truth);
        refinedError += std::abs(refined - truth);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(solvedError, refinedError / 2);
    // Away from the border nothing changes.
    const cv::Rect away(0, 0, c.border - 12 * 4 - 8, c.size.height);
    EXPECT_TRUE(SameImage(solved(away), edge.refined(away)));
  }
}

TEST(EdgeAlpha, LeavesTheRefinedAlphaWhereThePlateCannotTellTheSubjectApart) {
  struct LeftCase {
    const char* name;
    cv::Size size;
    cv::Vec3b subject;
    int border, plateSpread;
  };
  const LeftCase cases[] = {
      // Keyed, but within 40 levels of the plate: its position between the two is mostly noise.
      {"a subject close to the plate's colour", {64, 32}, {90, 90, 125}, 24, 0},
      {"a frame smaller than a cell", {3, 3}, {230, 40, 250}, 0, 30},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SoftBorder edge = MakeSoftBorder(c.size, c.border, c.subject, c.plateSpread);
    // The subject itself is keyed whole: cells of it are there to read its colour from.
    ASSERT_EQ(cv::countNonZero(edge.key.colRange(0, c.border)), c.border * c.size.height);
    cv::Mat solved = edge.refined.clone();
    EdgeAlpha().Solve(edge.frame, edge.plate, edge.key, solved);
    EXPECT_TRUE(SameImage(solved, edge.refined));
  }
}

// A still edge's alpha is the mean of its solves over the frame and the FramesBefore before it,
// back to a frame where the pixel had another colour; after Forget, the frame's own solve.
TEST(EdgeAlpha, AStillEdgeKeepsTheMeanOfItsLastSolvesBackToAColourThatChanged) {
  const SoftBorder edge = MakeSoftBorder({128, 32}, 88, {230, 40, 250});
  const int window = EdgeAlpha::FramesBefore() + 1;
  ASSERT_GT(window, 1);
  // The camera's noise, a few levels, in every frame; in the first, column 92 shows something else.
  cv::RNG rng(11);
  std::vector<cv::Mat> frames, alone;
  for (int k = 0; k < window; ++k) {
    cv::Mat noise(edge.frame.size(), CV_16SC3), frame;
    rng.fill(noise, cv::RNG::UNIFORM, -6, 7);
    cv::add(edge.frame, noise, frame, cv::noArray(), CV_8UC3);
    if (k == 0) frame.col(92) -= cv::Scalar::all(40);
    frames.push_back(frame);
    cv::Mat solved = edge.refined.clone();
    EdgeAlpha().Solve(frame, edge.plate, edge.key, solved);
    alone.push_back(solved);
  }
  EdgeAlpha steady;
  cv::Mat solved;
  for (const cv::Mat& frame : frames) {
    solved = edge.refined.clone();
    steady.Solve(frame, edge.plate, edge.key, solved);
  }
  ASSERT_FALSE(SameImage(alone[0], alone[window - 1])) << "the noise moves the solve";
  for (int y = 0; y < 32; ++y) {
    for (int x = 84; x < 100; ++x) {
      const int from = x == 92 ? 1 : 0;
      int sum = 0;
      for (int k = from; k < window; ++k) sum += alone[k].at<uchar>(y, x);
      const int count = window - from;
      EXPECT_EQ(solved.at<uchar>(y, x), (sum + count / 2) / count) << x << ", " << y;
    }
  }
  steady.Forget();
  solved = edge.refined.clone();
  steady.Solve(frames.back(), edge.plate, edge.key, solved);
  EXPECT_TRUE(SameImage(solved, alone.back()));
}

}  // namespace
