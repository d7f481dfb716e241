#include "matte/EdgeAlpha.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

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
constexpr int MostCandidates = 12;
// A still edge's alpha is the mean of its solves over this many frames, back to one where the
// pixel's colour differed by more than SteadyLevels in a channel: the solve follows the camera's
// noise. On a subject who stays, its edges flickered 0.0010 a frame solved frame by frame, against
// the refine's 0.00058; over 3 frames, 0.00055 (over 2, 0.00065; within 10 levels, 0.00062). The
// whole band is averaged, refined pixels too: over the solved cells alone, the real alphas' band
// composite error was 6.57 levels rather than 6.55.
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
  // The key's stage waits for the band on every frame: threads for a few cells each.
  constexpr int CellsAThread = 128;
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

// share[x] = the key's mean over cell x of the row of cells at cellY, rounded as the area resize
// rounds it (to the nearest, half to even), for cells in whole blocks.
void CellMeans(const cv::Mat& key, int cellY, int cells, uchar* share) {
  static_assert(CellSize == 4, "a lane of v_dotprod_expand sums four pixels of a cell's row");
  const uchar* rows[CellSize];
  for (int i = 0; i < CellSize; ++i) rows[i] = key.ptr(cellY * CellSize + i);
  constexpr float Area = CellSize * CellSize;
  int x = 0;
  const cv::v_uint8x16 ones = cv::v_setall_u8(1);
  constexpr int Step = cv::v_uint8x16::nlanes;  // cells a store
  for (; x + Step <= cells; x += Step) {
    cv::v_int32x4 means[CellSize];
    for (int k = 0; k < CellSize; ++k) {
      const int from = (x + k * cv::v_uint32x4::nlanes) * CellSize;
      cv::v_uint32x4 sum = cv::v_dotprod_expand(cv::v_load(rows[0] + from), ones);
      for (int i = 1; i < CellSize; ++i)
        sum = cv::v_dotprod_expand(cv::v_load(rows[i] + from), ones, sum);
      means[k] =
          cv::v_round(cv::v_cvt_f32(cv::v_reinterpret_as_s32(sum)) * cv::v_setall_f32(1 / Area));
    }
    cv::v_store(share + x,
                cv::v_pack_u(cv::v_pack(means[0], means[1]), cv::v_pack(means[2], means[3])));
  }
  for (; x < cells; ++x) {
    int sum = 0;
    for (const uchar* row : rows) {
      for (int i = 0; i < CellSize; ++i) sum += row[x * CellSize + i];
    }
    share[x] = cv::saturate_cast<uchar>(sum / Area);
  }
}

using Floats = cv::v_float32x4;
constexpr int Lanes = Floats::nlanes;
constexpr int CandidateVectors = (MostCandidates + Lanes - 1) / Lanes;

// A colour's channels in the first three lanes, the last 0.
Floats Channels(const cv::Vec3b& colour) {
  return Floats(colour[0], colour[1], colour[2], 0);
}
Floats Channels(const cv::Vec3f& colour) {
  return Floats(colour[0], colour[1], colour[2], 0);
}

// The solid cells within reach of one cell, as met row by row: their colours and distances from
// the cell's plate squared, and the least and most of each channel among them.
constexpr int Near = (2 * Reach + 1) * (2 * Reach + 1);
constexpr int NearVectors = (Near + Lanes - 1) / Lanes;
struct Neighbours {
  int count = 0;
  float distance[NearVectors * Lanes];
  cv::Vec3f colour[Near];
  cv::Vec3f least, most;
};

void FindNeighbours(const cv::Mat& solid, const cv::Mat& colours, const cv::Vec3f& plate, int cellX,
                    int cellY, Neighbours& near) {
  near.count = 0;
  near.least = cv::Vec3f::all(255);
  near.most = cv::Vec3f::all(0);
  const int top = std::max(cellY - Reach, 0), bottom = std::min(cellY + Reach, solid.rows - 1);
  const int left = std::max(cellX - Reach, 0), right = std::min(cellX + Reach, solid.cols - 1);
  for (int y = top; y <= bottom; ++y) {
    const uchar* isSolid = solid.ptr(y);
    const cv::Vec3f* colour = colours.ptr<cv::Vec3f>(y);
    for (int x = left; x <= right; ++x) {
      if (!isSolid[x]) continue;
      const cv::Vec3f towards = colour[x] - plate;
      near.distance[near.count] = towards.dot(towards);
      near.colour[near.count++] = colour[x];
      for (int c = 0; c < 3; ++c) {
        near.least[c] = std::min(near.least[c], colour[x][c]);
        near.most[c] = std::max(near.most[c], colour[x][c]);
      }
    }
  }
}

// The most distinct of a cell's neighbours first, a lane each and each channel apart; lanes
// beyond them are not a number, which explains no pixel.
struct Candidates {
  int vectors = 0;
  Floats blue[CandidateVectors], green[CandidateVectors], red[CandidateVectors];
  Floats least, most;  // of each channel among them
};

// order[i] = the neighbour ith most distinct, for the first kept, as partial_sort orders them.
void Order(const Neighbours& near, int kept, int order[NearVectors * Lanes]) {
  // Each neighbour's place is how many are more distinct: branches on the distances would be
  // guessed wrong about every other time.
  const int vectors = (near.count + Lanes - 1) / Lanes;
  float distance[NearVectors * Lanes];
  std::copy(near.distance, near.distance + near.count, distance);
  // Lanes beyond them are less distinct than any.
  std::fill(distance + near.count, distance + vectors * Lanes, -1.0f);
  Floats each[NearVectors];
  cv::v_int32x4 above[NearVectors];
  for (int v = 0; v < vectors; ++v) {
    each[v] = cv::v_load(distance + v * Lanes);
    above[v] = cv::v_setzero_s32();
  }
  for (int j = 0; j < near.count; ++j) {
    const Floats other = cv::v_setall_f32(distance[j]);
    for (int v = 0; v < vectors; ++v) above[v] -= cv::v_reinterpret_as_s32(other > each[v]);
  }
  int place[NearVectors * Lanes];
  for (int v = 0; v < vectors; ++v) cv::v_store(place + v * Lanes, above[v]);
  unsigned taken = 0;
  for (int i = 0; i < near.count; ++i) {
    order[place[i]] = i;
    taken |= 1u << place[i];
  }
  // Equally distinct neighbours share a place and leave the next free. Among the kept, or at
  // their end, they take the order partial_sort has always given them, which decides which of two
  // colours a pixel between them takes.
  const int asked = std::min(near.count, kept + 1);
  if ((taken & ((1u << asked) - 1)) == (1u << asked) - 1) return;
  std::array<std::pair<float, int>, Near> found;
  for (int k = 0; k < near.count; ++k) found[k] = {near.distance[k], k};
  std::partial_sort(found.begin(), found.begin() + kept, found.begin() + near.count,
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int k = 0; k < kept; ++k) order[k] = found[k].second;
}

void FindCandidates(const Neighbours& near, Candidates& candidates) {
  const int kept = std::min(near.count, MostCandidates);
  int order[NearVectors * Lanes];
  Order(near, kept, order);
  float blue[CandidateVectors * Lanes], green[CandidateVectors * Lanes],
      red[CandidateVectors * Lanes];
  candidates.vectors = (kept + Lanes - 1) / Lanes;
  cv::Vec3f least = cv::Vec3f::all(255), most = cv::Vec3f::all(0);
  for (int i = 0; i < candidates.vectors * Lanes; ++i) {
    const cv::Vec3f c = i < kept ? near.colour[order[i]] : cv::Vec3f::all(std::nanf(""));
    blue[i] = c[0];
    green[i] = c[1];
    red[i] = c[2];
    if (i >= kept) continue;
    for (int k = 0; k < 3; ++k) {
      least[k] = std::min(least[k], c[k]);
      most[k] = std::max(most[k], c[k]);
    }
  }
  candidates.least = Channels(least);
  candidates.most = Channels(most);
  for (int v = 0; v < candidates.vectors; ++v) {
    candidates.blue[v] = cv::v_load(blue + v * Lanes);
    candidates.green[v] = cv::v_load(green + v * Lanes);
    candidates.red[v] = cv::v_load(red + v * Lanes);
  }
}

// Whether no colour between least and most (each channel apart) could move a pixel of the refined
// alpha: a pixel within the fit of the line from its plate to a candidate at along lies within
// the fit of that share of the way in each channel. Only along from 0 to 1 explains a pixel, and
// moves one the refine left at 255 only below 1 − Margin, one at 0 only above Margin; a level to
// spare for the rounding.
bool OutOfReach(const Floats& difference, const Floats& plate, uchar refined, const Floats& least,
                const Floats& most) {
  const Floats from = cv::v_setall_f32(refined == 0 ? Margin : 0),
               to = cv::v_setall_f32(refined == 255 ? 1 - Margin : 1);
  const Floats spare = cv::v_setall_f32(FitLevels + 1);
  const Floats low = least - plate, high = most - plate;
  return cv::v_check_any((difference < cv::v_min(from * low, to * low) - spare) |
                         (difference > cv::v_max(from * high, to * high) + spare));
}

// The scalar quotient, which ARMv7's vector one (an estimate refined) is not.
Floats Quotient(const Floats& a, const Floats& b) {
#if CV_NEON && !defined(__aarch64__)
  float x[Lanes], y[Lanes];
  cv::v_store(x, a);
  cv::v_store(y, b);
  for (int i = 0; i < Lanes; ++i) x[i] /= y[i];
  return cv::v_load(x);
#else
  return a / b;
#endif
}

// The alpha that puts a pixel (its difference from plate) on the line from plate to the most
// distinct candidate that explains it; -1 when none does. Each candidate's terms add as the scalar
// dot product adds them, so that pixels fall where they always have.
float SolvePixel(const Floats& difference, const Floats& plate, const Candidates& candidates) {
  float d[Lanes], p[Lanes];
  cv::v_store(d, difference);
  cv::v_store(p, plate);
  const Floats blue = cv::v_setall_f32(d[0]), green = cv::v_setall_f32(d[1]),
               red = cv::v_setall_f32(d[2]);
  const Floats plateBlue = cv::v_setall_f32(p[0]), plateGreen = cv::v_setall_f32(p[1]),
               plateRed = cv::v_setall_f32(p[2]);
  // Every candidate tried, and the first that explains the pixel taken: which one it is would be
  // guessed wrong too often to stop at it.
  float solved[CandidateVectors * Lanes];
  int explained = 0;
  for (int v = 0; v < candidates.vectors; ++v) {
    const Floats towardsBlue = candidates.blue[v] - plateBlue,
                 towardsGreen = candidates.green[v] - plateGreen,
                 towardsRed = candidates.red[v] - plateRed;
    const Floats contrast =
        towardsBlue * towardsBlue + towardsGreen * towardsGreen + towardsRed * towardsRed;
    const Floats along = cv::v_min(
        cv::v_max(Quotient(blue * towardsBlue + green * towardsGreen + red * towardsRed, contrast),
                  cv::v_setzero_f32()),
        cv::v_setall_f32(1));
    const Floats offBlue = blue - along * towardsBlue, offGreen = green - along * towardsGreen,
                 offRed = red - along * towardsRed;
    const Floats off = offBlue * offBlue + offGreen * offGreen + offRed * offRed;
    const Floats fits = (contrast >= cv::v_setall_f32(LeastContrast * LeastContrast)) &
                        (off <= cv::v_setall_f32(FitLevels * FitLevels));
    cv::v_store(solved + v * Lanes, along);
    explained |= cv::v_signmask(fits) << (v * Lanes);
  }
  return explained ? solved[__builtin_ctz(explained)] : -1;
}

// Whether key holds every pixel of the outline's shape around (x, y) that is in the frame: an
// erosion, asked of the few pixels it decides.
bool Inside(const cv::Mat& key, const cv::Mat& shape, int x, int y) {
  const int reach = shape.rows / 2;
  for (int dy = -reach; dy <= reach; ++dy) {
    if (y + dy < 0 || y + dy >= key.rows) continue;
    const uchar* row = key.ptr(y + dy);
    const uchar* in = shape.ptr(dy + reach);
    for (int dx = -reach; dx <= reach; ++dx) {
      if (in[dx + reach] && x + dx >= 0 && x + dx < key.cols && !row[x + dx]) return false;
    }
  }
  return true;
}

}  // namespace

void EdgeAlpha::MeasureCells(const cv::Mat& frame, const cv::Mat& key) {
  const cv::Size size = CellCount(frame.size());
  // Rows of cells a thread: the key's stage waits for these on every frame.
  constexpr int RowsAThread = 16;
  const int stripes = std::max(1, size.height / RowsAThread);
  share_.create(size, CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, size.height),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) CellMeans(key, y, size.width, share_.ptr(y));
      },
      stripes);
  // The last column and row of cells take the pixels beyond the whole blocks too: all subject,
  // some or none.
  const cv::Size last(size.width - 1, size.height - 1);
  const auto share = [&](int x, int y) {
    const cv::Rect cell = CellPixels(x, y, size, frame.size());
    uchar least = 255, most = 0;
    for (int row = cell.y; row < cell.y + cell.height; ++row) {
      const uchar* k = key.ptr(row);
      for (int column = cell.x; column < cell.x + cell.width; ++column) {
        least = std::min(least, k[column]);
        most = std::max(most, k[column]);
      }
    }
    share_.at<uchar>(y, x) = least == 255 ? 255 : most > 0 ? 128 : 0;
  };
  if (frame.cols % CellSize != 0) {
    for (int y = 0; y < size.height; ++y) share(last.width, y);
  }
  if (frame.rows % CellSize != 0) {
    for (int x = 0; x < size.width; ++x) share(x, last.height);
  }
  cv::compare(share_, 255, solid_, cv::CMP_EQ);
  cv::inRange(share_, 1, 254, band_);
  cv::dilate(band_, band_,
             cv::getStructuringElement(cv::MORPH_RECT, {2 * BandCells + 1, 2 * BandCells + 1}));
  const cv::Mat reach = cv::getStructuringElement(cv::MORPH_RECT, {2 * Reach + 1, 2 * Reach + 1});
  cv::dilate(band_, reached_, reach);
  cv::bitwise_and(reached_, solid_, reached_);
  cv::dilate(solid_, solvable_, reach);
  cv::bitwise_and(solvable_, band_, solvable_);
  colour_.create(size, CV_32FC3);
  cv::parallel_for_(
      cv::Range(0, size.height),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* needed = reached_.ptr(y);
          cv::Vec3f* colour = colour_.ptr<cv::Vec3f>(y);
          for (int x = 0; x < size.width; ++x) {
            if (!needed[x]) continue;
            cv::Vec3i sum = 0;
            for (int row = y * CellSize; row < (y + 1) * CellSize; ++row) {
              const cv::Vec3b* pixel = frame.ptr<cv::Vec3b>(row) + x * CellSize;
              for (int i = 0; i < CellSize; ++i) sum += cv::Vec3i(pixel[i]);
            }
            colour[x] = cv::Vec3f(sum) / (CellSize * CellSize);
          }
        }
      },
      stripes);
}

void EdgeAlpha::Solve(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& key,
                      cv::Mat& alpha) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && key.type() == CV_8UC1);
  CV_Assert(plate.size() == frame.size() && key.size() == frame.size() && alpha.type() == CV_8UC1 &&
            alpha.size() == frame.size());
  if (!earlier_.empty() && earlier_.front().alpha.size() != frame.size()) Forget();
  if (CellCount(frame.size()).empty()) return;
  MeasureCells(frame, key);
  const cv::Mat outline =
      cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * OutlineReach + 1, 2 * OutlineReach + 1});
  const auto solveRows = [&](const cv::Range& rows) {
    Neighbours near;
    Candidates candidates;
    // The pixels of a cell some colour near could move, their differences from the plate and
    // the plate.
    struct Asked {
      cv::Point at;
      Floats difference, plate;
    };
    std::array<Asked, (2 * CellSize - 1) * (2 * CellSize - 1)> asked;
    for (int cellY = rows.start; cellY < rows.end; ++cellY) {
      const uchar* solvable = solvable_.ptr(cellY);
      for (int cellX = 0; cellX < band_.cols; ++cellX) {
        if (!solvable[cellX]) continue;
        const cv::Vec3f centre =
            plate.at<cv::Vec3b>(cellY * CellSize + CellSize / 2, cellX * CellSize + CellSize / 2);
        FindNeighbours(solid_, colour_, centre, cellX, cellY, near);
        const Floats least = Channels(near.least), most = Channels(near.most);
        const cv::Rect cell = CellPixels(cellX, cellY, band_.size(), frame.size());
        int count = 0;
        for (int y = cell.y; y < cell.y + cell.height; ++y) {
          const cv::Vec3b* pixel = frame.ptr<cv::Vec3b>(y);
          const cv::Vec3b* scene = plate.ptr<cv::Vec3b>(y);
          const uchar* a = alpha.ptr(y);
          for (int x = cell.x; x < cell.x + cell.width; ++x) {
            const Floats behind = Channels(scene[x]), difference = Channels(pixel[x]) - behind;
            // Plainly the scene stays so: noise is no share of the subject.
            if (a[x] == 0 && cv::v_reduce_sum(difference * difference) <= FitLevels * FitLevels) {
              continue;
            }
            if (OutOfReach(difference, behind, a[x], least, most)) continue;
            asked[count++] = {{x, y}, difference, behind};
          }
        }
        if (count == 0) continue;
        FindCandidates(near, candidates);
        for (int i = 0; i < count; ++i) {
          const auto& [at, difference, scene] = asked[i];
          uchar& a = alpha.at<uchar>(at);
          if (near.count > MostCandidates &&
              OutOfReach(difference, scene, a, candidates.least, candidates.most)) {
            continue;
          }
          const float solved = SolvePixel(difference, scene, candidates);
          if (solved < 0) continue;
          if (a == 255 && solved > 1 - Margin) continue;
          if (a == 0 && solved < Margin) continue;
          // Away from the outline the key decides which side of half a pixel falls; the solve
          // only how far.
          const uchar value = cv::saturate_cast<uchar>(255 * solved);
          if (a < 128) {
            a = std::min<uchar>(value, 127);
          } else if (value < 128 && Inside(key, outline, at.x, at.y)) {
            a = 128;
          } else {
            a = value;
          }
        }
      }
    }
  };
  // Stripes for the cells with a solid one within reach, the only ones solved.
  OverBand(solvable_, solveRows);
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
