#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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

// The solve as first written, plainly: cells by the area resize, the outline by an erosion, and
// each pixel trying its cell's candidates in turn.
cv::Mat PlainSolve(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& key, cv::Mat alpha) {
  constexpr int Cell = 4, Reach = 2, Band = 12;
  constexpr size_t Most = 12;
  const cv::Size cells(frame.cols / Cell, frame.rows / Cell);
  if (cells.empty()) return alpha;
  cv::Mat share;
  cv::resize(key(cv::Rect({0, 0}, cells * Cell)), share, cells, 0, 0, cv::INTER_AREA);
  for (int y = 0; y < cells.height; ++y) {
    for (int x = 0; x < cells.width; ++x) {
      const bool lastX = x == cells.width - 1 && frame.cols % Cell != 0;
      const bool lastY = y == cells.height - 1 && frame.rows % Cell != 0;
      if (!lastX && !lastY) continue;
      const cv::Point from(x * Cell, y * Cell);
      const cv::Point to(lastX ? frame.cols : from.x + Cell, lastY ? frame.rows : from.y + Cell);
      double least, most;
      cv::minMaxLoc(key(cv::Rect(from, to)), &least, &most);
      share.at<uchar>(y, x) = least == 255 ? 255 : most > 0 ? 128 : 0;
    }
  }
  const cv::Mat solid = share == 255;
  cv::Mat band = (share > 0) & ~solid, inner;
  cv::dilate(band, band, cv::getStructuringElement(cv::MORPH_RECT, {2 * Band + 1, 2 * Band + 1}));
  cv::erode(key, inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5}));
  for (int cellY = 0; cellY < cells.height; ++cellY) {
    for (int cellX = 0; cellX < cells.width; ++cellX) {
      if (!band.at<uchar>(cellY, cellX)) continue;
      const cv::Vec3f centre = plate.at<cv::Vec3b>(cellY * Cell + 2, cellX * Cell + 2);
      std::vector<std::pair<float, cv::Vec3f>> candidates;
      for (int y = std::max(cellY - Reach, 0); y <= std::min(cellY + Reach, cells.height - 1);
           ++y) {
        for (int x = std::max(cellX - Reach, 0); x <= std::min(cellX + Reach, cells.width - 1);
             ++x) {
          if (!solid.at<uchar>(y, x)) continue;
          const cv::Scalar mean = cv::mean(frame(cv::Rect(x * Cell, y * Cell, Cell, Cell)));
          const cv::Vec3f colour(mean[0], mean[1], mean[2]), towards = colour - centre;
          candidates.emplace_back(towards.dot(towards), colour);
        }
      }
      const size_t kept = std::min(candidates.size(), Most);
      std::partial_sort(candidates.begin(), candidates.begin() + kept, candidates.end(),
                        [](const auto& a, const auto& b) { return a.first > b.first; });
      candidates.resize(kept);
      const int x1 = cellX + 1 == cells.width ? frame.cols : (cellX + 1) * Cell;
      const int y1 = cellY + 1 == cells.height ? frame.rows : (cellY + 1) * Cell;
      for (int y = cellY * Cell; y < y1; ++y) {
        for (int x = cellX * Cell; x < x1; ++x) {
          const cv::Vec3f pixel = frame.at<cv::Vec3b>(y, x), scene = plate.at<cv::Vec3b>(y, x);
          const cv::Vec3f difference = pixel - scene;
          uchar& a = alpha.at<uchar>(y, x);
          if (a == 0 && difference.dot(difference) <= 36) continue;
          float solved = -1;
          for (const auto& [order, colour] : candidates) {
            const cv::Vec3f towards = colour - scene;
            const float contrast = towards.dot(towards);
            if (contrast < 40 * 40) continue;
            const float along = std::clamp(difference.dot(towards) / contrast, 0.0f, 1.0f);
            const cv::Vec3f off = difference - along * towards;
            if (off.dot(off) <= 36) {
              solved = along;
              break;
            }
          }
          if (solved < 0 || (a == 255 && solved > 1 - 0.2f) || (a == 0 && solved < 0.2f)) continue;
          const uchar value = cv::saturate_cast<uchar>(255 * solved);
          if (a < 128) {
            a = std::min<uchar>(value, 127);
          } else {
            a = inner.at<uchar>(y, x) ? std::max<uchar>(value, 128) : value;
          }
        }
      }
    }
  }
  return alpha;
}

TEST(EdgeAlpha, GivesThePlainRulesAlphaAtEveryPixel) {
  const struct {
    const char* name;
    cv::Size size;
  } cases[] = {
      {"rows of cells in whole vectors", {256, 40}},
      {"a row of cells a vector and one long, and pixels beyond the last cells", {70, 45}},
      {"fewer cells in a row than a vector", {37, 21}},
  };
  cv::RNG rng(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Over a flat plate, a subject in blocks of two colours equally distinct from it, whose
    // candidates tie, mixed with the plate over the key's edge, with a camera's noise.
    const int edge = 2 * c.size.width / 3;
    const cv::Vec3b scene(100, 100, 100), colours[] = {{170, 100, 100}, {100, 170, 100}};
    cv::Mat plate(c.size, CV_8UC3, scene), frame(c.size, CV_8UC3), noise(c.size, CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 5);
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        const cv::Vec3f subject = colours[(x / 4 + y / 4) % 2];
        const float share = std::clamp((edge + 8 - x) / 16.0f, 0.0f, 1.0f);
        frame.at<cv::Vec3b>(y, x) = share * subject + (1 - share) * cv::Vec3f(scene);
      }
    }
    frame += noise;
    // A key whose cells are whole, nearly whole or barely touched, and any alpha at all. A cell
    // one pixel of which is 247 means 254.5, which the area resize rounds to 254: not solid.
    cv::Mat key(c.size, CV_8UC1), alpha(c.size, CV_8UC1);
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        const bool nearlyWhole = x % 4 == 0 && y % 4 == 0 && (x / 4 + y / 4) % 3 == 0;
        const int left = edge - x;
        key.at<uchar>(y, x) = left > 2   ? (nearlyWhole ? 247 : 255)
                              : left > 0 ? rng.uniform(0, 2) * 255
                                         : rng.uniform(0, 9);
      }
    }
    rng.fill(alpha, cv::RNG::UNIFORM, 0, 256);
    alpha.setTo(0, alpha < 70);
    alpha.setTo(255, alpha > 190);
    const cv::Mat expected = PlainSolve(frame, plate, key, alpha.clone());
    // Rows apart in memory, as a region of a larger picture's.
    cv::Mat solved = Inside(alpha, rng);
    EdgeAlpha().Solve(Inside(frame, rng), Inside(plate, rng), Inside(key, rng), solved);
    ASSERT_GT(cv::countNonZero(expected != alpha), 0);
    EXPECT_TRUE(SameImage(solved, expected));
  }
}

}  // namespace
