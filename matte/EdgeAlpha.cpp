#include "matte/EdgeAlpha.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The subject's colours are read from cells of this many pixels square: the mean of a cell
// wholly inside the key, which a pixel at its edge explains as a share of it.
constexpr int CellSize = 4;
// A pixel's candidate colours: the solid cells within this many cells of its own. Nearer ones
// are the strand's own colour more often than farther ones that are more distinct (on the real
// alphas, with a band of 12 cells, 2 takes the band's composite error from 6.62 to 6.54 levels),
// and fewer cost less.
constexpr int Reach = 2;
// The band solved: cells within this many cells of one the key's edge crosses. Hair keyed as
// solid reaches farther in than four cells (on the real alphas 8 takes the band's composite error
// from 7.42 to 7.13 levels alone; with the rest, 12 takes 6.69 to 6.54, and 16 only to 6.48 for a
// third more cells).
constexpr int BandCells = 12;
// A candidate explains a pixel when the pixel lies within this many levels of the line from the
// plate's colour to the candidate's: a camera's noise, not another colour. Measured: 4 leaves too
// many pixels of hair unexplained, 8 and more let other colours in.
constexpr float FitLevels = 6;
// Nearer the plate than this, in levels, a subject's colour cannot be told from the scene's by the
// pixel's position between them (camouflage): the refined alpha stays.
constexpr float LeastContrast = 40;
// A pixel the refine left wholly subject or wholly scene moves only when the solve puts it at
// least this far the other way: less is the camera's noise, which would flicker.
constexpr float Margin = 0.2f;
// Within this many pixels of the key's outline a pixel of the key may fall below half: a strand
// of hair that the threshold took whole. Deeper in, the key decides the side: a car's darker parts
// lie on the line to its paint as well, and lowering them cost the real clips' F (highway 0.961
// to 0.934 with no such limit, 0.951 at 2).
constexpr int OutlineReach = 2;
// The most distinct of a cell's candidates are enough; the rest cost time and explain little.
constexpr size_t MostCandidates = 12;
// A still edge's alpha is the mean of its solves over this many frames, back to one where the
// pixel's colour differed by more than SteadyLevels in a channel: the solve follows the camera's
// noise. On a subject who stays, its edges flickered 0.00069 a frame against the refine's 0.00058;
// over 3 frames, 0.00055 (10 levels: 0.00065; 4 frames: 0.00051).
constexpr size_t SteadyFrames = 3;
constexpr int SteadyLevels = 15;

// Cells of whole blocks; the last row and column take the frame's few pixels beyond them.
cv::Size CellCount(cv::Size frame) {
  return {frame.width / CellSize, frame.height / CellSize};
}

// The pixels of a cell: whole blocks, but the last row and column take the frame's rest.
cv::Rect CellPixels(int cellX, int cellY, cv::Size cells, cv::Size frame) {
  const cv::Point from(cellX * CellSize, cellY * CellSize);
  return {from, cv::Point(cellX + 1 == cells.width ? frame.width : from.x + CellSize,
                          cellY + 1 == cells.height ? frame.height : from.y + CellSize)};
}

// rowsOfCells(range) over the rows of cells of band, on threads when there are many cells.
template <class RowsOfCells>
void OverBand(const cv::Mat& band, const RowsOfCells& rowsOfCells) {
  // Few cells a frame are near an edge: threads only for a thousand of them each.
  constexpr int CellsAThread = 1024;
  const int stripes = cv::countNonZero(band) / CellsAThread;
  const cv::Range rows(0, band.rows);
  if (stripes <= 1) {
    rowsOfCells(rows);
  } else {
    cv::parallel_for_(rows, rowsOfCells, stripes);
  }
}

bool Still(const cv::Vec3b& now, const cv::Vec3b& then) {
  return std::abs(now[0] - then[0]) <= SteadyLevels && std::abs(now[1] - then[1]) <= SteadyLevels &&
         std::abs(now[2] - then[2]) <= SteadyLevels;
}

// The solid colours near one cell, the most distinct from the cell's plate first, each with its
// distance from it squared.
using Candidates = std::vector<std::pair<float, cv::Vec3f>>;

void FindCandidates(const cv::Mat& solid, const cv::Mat& colours, const cv::Vec3f& plate, int cellX,
                    int cellY, Candidates& candidates) {
  candidates.clear();
  const int top = std::max(cellY - Reach, 0), bottom = std::min(cellY + Reach, solid.rows - 1);
  const int left = std::max(cellX - Reach, 0), right = std::min(cellX + Reach, solid.cols - 1);
  for (int y = top; y <= bottom; ++y) {
    const uchar* isSolid = solid.ptr(y);
    const cv::Vec3f* colour = colours.ptr<cv::Vec3f>(y);
    for (int x = left; x <= right; ++x) {
      if (!isSolid[x]) continue;
      const cv::Vec3f towards = colour[x] - plate;
      candidates.emplace_back(towards.dot(towards), colour[x]);
    }
  }
  const size_t kept = std::min(candidates.size(), MostCandidates);
  std::partial_sort(candidates.begin(), candidates.begin() + kept, candidates.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  candidates.resize(kept);
}

// The alpha that puts pixel on the line from plate to the most distinct candidate that explains
// it; -1 when none does.
float SolvePixel(const cv::Vec3f& pixel, const cv::Vec3f& plate, const Candidates& candidates) {
  const cv::Vec3f difference = pixel - plate;
  for (const auto& [order, colour] : candidates) {
    const cv::Vec3f towards = colour - plate;
    const float contrast = towards.dot(towards);
    if (contrast < LeastContrast * LeastContrast) continue;
    const float along = std::clamp(difference.dot(towards) / contrast, 0.0f, 1.0f);
    const cv::Vec3f off = difference - along * towards;
    if (off.dot(off) <= FitLevels * FitLevels) return along;
  }
  return -1;
}

}  // namespace

void EdgeAlpha::MeasureCells(const cv::Mat& frame, const cv::Mat& key) {
  const cv::Size size = CellCount(frame.size());
  // Whole blocks, so that the area's mean is each block's own.
  cv::resize(key(cv::Rect({0, 0}, size * CellSize)), share_, size, 0, 0, cv::INTER_AREA);
  // The last column and row of cells take the pixels beyond the whole blocks too: all subject,
  // some or none.
  const cv::Size last(size.width - 1, size.height - 1);
  const auto share = [&](int x, int y) {
    const cv::Point from(x * CellSize, y * CellSize);
    const cv::Point to(x == last.width ? frame.cols : from.x + CellSize,
                       y == last.height ? frame.rows : from.y + CellSize);
    double least, most;
    cv::minMaxLoc(key(cv::Rect(from, to)), &least, &most);
    share_.at<uchar>(y, x) = least == 255 ? 255 : most > 0 ? 128 : 0;
  };
  if (frame.cols % CellSize != 0) {
    for (int y = 0; y < size.height; ++y) share(last.width, y);
  }
  if (frame.rows % CellSize != 0) {
    for (int x = 0; x < size.width; ++x) share(x, last.height);
  }
  cv::compare(share_, 255, solid_, cv::CMP_EQ);
  cv::compare(share_, 0, band_, cv::CMP_GT);
  band_ &= ~solid_;
  cv::dilate(band_, band_,
             cv::getStructuringElement(cv::MORPH_RECT, {2 * BandCells + 1, 2 * BandCells + 1}));
  cv::dilate(band_, reached_,
             cv::getStructuringElement(cv::MORPH_RECT, {2 * Reach + 1, 2 * Reach + 1}));
  reached_ &= solid_;
  colour_.create(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y) {
    const uchar* needed = reached_.ptr(y);
    cv::Vec3f* colour = colour_.ptr<cv::Vec3f>(y);
    for (int x = 0; x < size.width; ++x) {
      if (!needed[x]) continue;
      cv::Vec3f sum = 0;
      for (int row = y * CellSize; row < (y + 1) * CellSize; ++row) {
        const cv::Vec3b* pixel = frame.ptr<cv::Vec3b>(row) + x * CellSize;
        for (int i = 0; i < CellSize; ++i) sum += cv::Vec3f(pixel[i]);
      }
      colour[x] = sum / (CellSize * CellSize);
    }
  }
}

void EdgeAlpha::Solve(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& key,
                      cv::Mat& alpha) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && key.type() == CV_8UC1);
  CV_Assert(plate.size() == frame.size() && key.size() == frame.size() && alpha.type() == CV_8UC1 &&
            alpha.size() == frame.size());
  if (!earlier_.empty() && earlier_.front().alpha.size() != frame.size()) Forget();
  if (CellCount(frame.size()).empty()) return;
  MeasureCells(frame, key);
  cv::erode(
      key, inner_,
      cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * OutlineReach + 1, 2 * OutlineReach + 1}));
  const auto solveRows = [&](const cv::Range& rows) {
    Candidates candidates;
    for (int cellY = rows.start; cellY < rows.end; ++cellY) {
      const uchar* band = band_.ptr(cellY);
      const int y1 = cellY + 1 == band_.rows ? frame.rows : (cellY + 1) * CellSize;
      for (int cellX = 0; cellX < band_.cols; ++cellX) {
        if (!band[cellX]) continue;
        const cv::Vec3f centre =
            plate.at<cv::Vec3b>(cellY * CellSize + CellSize / 2, cellX * CellSize + CellSize / 2);
        FindCandidates(solid_, colour_, centre, cellX, cellY, candidates);
        if (candidates.empty()) continue;
        const int x1 = cellX + 1 == band_.cols ? frame.cols : (cellX + 1) * CellSize;
        for (int y = cellY * CellSize; y < y1; ++y) {
          const cv::Vec3b* pixel = frame.ptr<cv::Vec3b>(y);
          const cv::Vec3b* scene = plate.ptr<cv::Vec3b>(y);
          uchar* a = alpha.ptr(y);
          const uchar* inner = inner_.ptr(y);
          for (int x = cellX * CellSize; x < x1; ++x) {
            // Plainly the scene stays so: noise is no share of the subject.
            const cv::Vec3f difference = cv::Vec3f(pixel[x]) - cv::Vec3f(scene[x]);
            if (a[x] == 0 && difference.dot(difference) <= FitLevels * FitLevels) continue;
            const float solved = SolvePixel(pixel[x], scene[x], candidates);
            if (solved < 0) continue;
            if (a[x] == 255 && solved > 1 - Margin) continue;
            if (a[x] == 0 && solved < Margin) continue;
            // Away from the outline the key decides which side of half a pixel falls; the solve
            // only how far.
            const uchar value = cv::saturate_cast<uchar>(255 * solved);
            if (a[x] < 128) {
              a[x] = std::min<uchar>(value, 127);
            } else {
              a[x] = inner[x] ? std::max<uchar>(value, 128) : value;
            }
          }
        }
      }
    }
  };
  OverBand(band_, solveRows);
  Steady(frame, alpha);
}

void EdgeAlpha::Steady(const cv::Mat& frame, cv::Mat& alpha) {
  Solved now = std::move(spare_);
  now.colours.create(frame.size(), CV_8UC3);
  now.alpha.create(frame.size(), CV_8UC1);
  band_.copyTo(now.band);
  // How many frames before this one solved the cell too.
  const auto solvedBefore = [&](int cellX, int cellY) {
    size_t before = 0;
    while (before < earlier_.size() && earlier_[before].band.at<uchar>(cellY, cellX)) ++before;
    return before;
  };
  OverBand(band_, [&](const cv::Range& rows) {
    for (int cellY = rows.start; cellY < rows.end; ++cellY) {
      const uchar* band = band_.ptr(cellY);
      for (int cellX = 0; cellX < band_.cols;) {
        if (!band[cellX]) {
          ++cellX;
          continue;
        }
        // A run of the row's cells solved as many frames before is averaged alike.
        const size_t before = solvedBefore(cellX, cellY);
        int end = cellX + 1;
        while (end < band_.cols && band[end] && solvedBefore(end, cellY) == before) ++end;
        const cv::Rect run = CellPixels(cellX, cellY, band_.size(), frame.size()) |
                             CellPixels(end - 1, cellY, band_.size(), frame.size());
        SteadyRun(frame, run, before, now, alpha);
        cellX = end;
      }
    }
  });
  earlier_.push_front(std::move(now));
  if (earlier_.size() == SteadyFrames) {
    spare_ = std::move(earlier_.back());
    earlier_.pop_back();
  }
}

void EdgeAlpha::SteadyRun(const cv::Mat& frame, const cv::Rect& run, size_t before, Solved& now,
                          cv::Mat& alpha) const {
  const int x0 = run.x, x1 = run.x + run.width;
  for (int y = run.y; y < run.y + run.height; ++y) {
    const cv::Vec3b* pixel = frame.ptr<cv::Vec3b>(y);
    uchar* a = alpha.ptr(y);
    std::memcpy(now.colours.ptr(y) + 3 * x0, frame.ptr(y) + 3 * x0, 3 * (x1 - x0));
    std::memcpy(now.alpha.ptr(y) + x0, a + x0, x1 - x0);
    const uchar* earlierAlpha[SteadyFrames - 1];
    const cv::Vec3b* earlierColour[SteadyFrames - 1];
    for (size_t k = 0; k < before; ++k) {
      earlierAlpha[k] = earlier_[k].alpha.ptr(y);
      earlierColour[k] = earlier_[k].colours.ptr<cv::Vec3b>(y);
    }
    if (before == 0) continue;
    for (int x = x0; x < x1; ++x) {
      // The mean of equal alphas is that alpha: the colours count only where they differ, and
      // most of the band is wholly scene or wholly subject frame after frame.
#if CV_SIMD
      if (x % cv::v_uint8::nlanes == 0 && x + cv::v_uint8::nlanes <= x1) {
        const cv::v_uint8 now = cv::vx_load(a + x);
        cv::v_uint8 same = now == cv::vx_load(earlierAlpha[0] + x);
        for (size_t k = 1; k < before; ++k) same &= now == cv::vx_load(earlierAlpha[k] + x);
        if (cv::v_check_all(same)) {
          x += cv::v_uint8::nlanes - 1;
          continue;
        }
      }
#endif
      bool same = true;
      for (size_t k = 0; k < before; ++k) same &= earlierAlpha[k][x] == a[x];
      if (same) continue;
      int sum = a[x], frames = 1;
      for (size_t k = 0; k < before && Still(pixel[x], earlierColour[k][x]); ++k) {
        sum += earlierAlpha[k][x];
        ++frames;
      }
      a[x] = static_cast<uchar>((sum + frames / 2) / frames);
    }
  }
}

void EdgeAlpha::Forget() {
  earlier_.clear();
}

int EdgeAlpha::FramesBefore() {
  return SteadyFrames - 1;
}
