#include "matte/NoiseMap.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "matte/Arguments.h"
#include "matte/PixelDifference.h"

namespace {

constexpr int CellSize = 4;
// A sample shows the scene in a cell when no channel of the cell's mean is further than this
// from the plate's: sixteen pixels average the noise away, not a subject.
constexpr int AgreeLevel = 20;
// A cell whose mean is further than this from the plate's shows something else than the scene.
constexpr int FarLevel = 30;
// A subject holds a cell where the look most samples share there is far from the plate's, and
// this share of them show that look.
constexpr double HeldShare = 2.0 / 3;
// Fewer samples than this showing the scene, and a pixel's own noise is not measured.
constexpr int FewestAgreeing = 5;
// The camera's noise curve: the plate's grey levels in bins this wide.
constexpr int BrightnessBin = 8;
constexpr int Bins = 256 / BrightnessBin;
constexpr uchar Unmeasured = 255;

void CheckInputs(const std::vector<cv::Mat>& samples, const cv::Mat& plate) {
  RequireColour(plate, NotAColourPlate);
  Require(!samples.empty(), "No hay fotogramas para medir el ruido.");
  // The median counts them in bytes.
  Require(samples.size() <= 255, "Hay demasiados fotogramas para medir el ruido (255 a lo sumo).");
  for (const cv::Mat& sample : samples) {
    RequireLike(sample, plate,
                "Los fotogramas del ruido no tienen el tamaño o el tipo del modelo del fondo.");
  }
}

cv::Size CellGrid(cv::Size size) {
  return {(size.width + CellSize - 1) / CellSize, (size.height + CellSize - 1) / CellSize};
}

// out[x] = the k[x]-th smallest (from 0) of column x of values, 8-bit. The k-th smallest of bytes
// is the largest c with at most k of them below c: found a bit at a time, for a vector of columns
// at once.
void KthSmallest(const cv::Mat& values, const uchar* k, uchar* out) {
  const int width = values.cols, count = values.rows;
  int x = 0;
#if CV_SIMD
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    const cv::v_uint8 kth = cv::vx_load(k + x);
    cv::v_uint8 found = cv::vx_setzero_u8();
    for (int bit = 128; bit > 0; bit >>= 1) {
      const cv::v_uint8 candidate = found | cv::vx_setall_u8(static_cast<uchar>(bit));
      cv::v_uint8 below = cv::vx_setzero_u8();
      // A true comparison is all ones: subtracting it, wrapping, adds one.
      for (int i = 0; i < count; ++i) {
        below = cv::v_sub_wrap(below, cv::vx_load(values.ptr(i) + x) < candidate);
      }
      found = cv::v_select(below <= kth, candidate, found);
    }
    cv::v_store(out + x, found);
  }
#endif
  for (; x < width; ++x) {
    int found = 0;
    for (int bit = 128; bit > 0; bit >>= 1) {
      const int candidate = found | bit;
      int below = 0;
      for (int i = 0; i < count; ++i) below += values.at<uchar>(i, x) < candidate;
      if (below <= k[x]) found = candidate;
    }
    out[x] = static_cast<uchar>(found);
  }
}

// Each cell's largest channel difference between two pictures of cells of one size.
cv::Mat CellDifferences(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat difference(a.size(), CV_8UC1);
  for (int y = 0; y < a.rows; ++y)
    LargestDifferences(a.ptr(y), b.ptr(y), difference.ptr(y), a.cols);
  return difference;
}

// The look most samples share, cell by cell: each channel's median over the samples' cells (the
// lower one of an even count).
cv::Mat MedianCells(const std::vector<cv::Mat>& cells) {
  const int count = static_cast<int>(cells.size());
  cv::Mat median(cells.front().size(), CV_8UC3);
  const int width = 3 * median.cols;
  cv::parallel_for_(cv::Range(0, median.rows), [&](const cv::Range& rows) {
    cv::Mat values(count, width, CV_8UC1);
    const std::vector<uchar> middle(width, static_cast<uchar>((count - 1) / 2));
    for (int y = rows.start; y < rows.end; ++y) {
      for (int i = 0; i < count; ++i) std::copy_n(cells[i].ptr(y), width, values.ptr(i));
      KthSmallest(values, middle.data(), median.ptr(y));
    }
  });
  return median;
}

// 255 in the cells where a subject stands in most samples: the look most of them share there is
// far from the plate's, and steady. Leaves and screens either are not steady or, where they are,
// show the plate's look.
cv::Mat HeldCells(const std::vector<cv::Mat>& cells, const cv::Mat& plateCells) {
  const cv::Mat typical = MedianCells(cells);
  cv::Mat showing = cv::Mat::zeros(typical.size(), CV_8UC1);
  for (const cv::Mat& sample : cells)
    cv::add(showing, 1, showing, CellDifferences(sample, typical) <= AgreeLevel);
  return (CellDifferences(typical, plateCells) > FarLevel) & (showing >= HeldShare * cells.size());
}

// 255 in the cells where the sample shows the scene: its mean within AgreeLevel of the plate's,
// and no held cell beside it that this sample, too, shows far from the plate. A cell that the
// outline of a subject who stays barely enters can average out to the plate's look while its
// pixels are the subject's.
cv::Mat AgreeingCells(const cv::Mat& cells, const cv::Mat& plateCells, const cv::Mat& held) {
  const cv::Mat difference = CellDifferences(cells, plateCells);
  cv::Mat beside = (difference > FarLevel) & held;
  cv::dilate(beside, beside, cv::Mat());
  return (difference <= AgreeLevel) & ~beside;
}

// out[x] = the median of column x's agreeing[x] values below Unmeasured (the lower one of an even
// count, at most Unmeasured - 1), or Unmeasured when fewer than fewest agree.
void MedianOfAgreeing(const cv::Mat& differences, const uchar* agreeing, int fewest, uchar* out) {
  const int width = differences.cols;
  std::vector<uchar> middle(width);
  for (int x = 0; x < width; ++x) middle[x] = static_cast<uchar>(std::max(0, agreeing[x] - 1) / 2);
  KthSmallest(differences, middle.data(), out);
  for (int x = 0; x < width; ++x) {
    out[x] =
        agreeing[x] >= fewest ? std::min(out[x], static_cast<uchar>(Unmeasured - 1)) : Unmeasured;
  }
}

// Per bin of the plate's grey level, the median noise of the measured pixels of that brightness;
// a bin with none takes the nearest bin's.
std::array<uchar, Bins> NoiseCurve(const cv::Mat& noise, const cv::Mat& grey) {
  std::vector<std::array<int, 256>> histograms(Bins, std::array<int, 256>{});
  for (int y = 0; y < noise.rows; ++y) {
    const uchar* n = noise.ptr(y);
    const uchar* g = grey.ptr(y);
    for (int x = 0; x < noise.cols; ++x) {
      if (n[x] != Unmeasured) ++histograms[g[x] / BrightnessBin][n[x]];
    }
  }
  std::array<int, Bins> median;
  median.fill(-1);
  for (int bin = 0; bin < Bins; ++bin) {
    int total = 0;
    for (const int count : histograms[bin]) total += count;
    for (int level = 0, seen = 0; total > 0 && level < 256; ++level) {
      seen += histograms[bin][level];
      if (2 * seen >= total) {
        median[bin] = level;
        break;
      }
    }
  }
  std::array<uchar, Bins> curve{};
  for (int bin = 0; bin < Bins; ++bin) {
    for (int distance = 0; distance < Bins; ++distance) {
      const int below = bin - distance, above = bin + distance;
      if (below >= 0 && median[below] >= 0) {
        curve[bin] = static_cast<uchar>(median[below]);
        break;
      }
      if (above < Bins && median[above] >= 0) {
        curve[bin] = static_cast<uchar>(median[above]);
        break;
      }
    }
  }
  return curve;
}

}  // namespace

cv::Mat PlateNoise(const std::vector<cv::Mat>& samples, const cv::Mat& plate) {
  CheckInputs(samples, plate);
  const int count = static_cast<int>(samples.size());
  const int fewest = std::min(FewestAgreeing, count);
  const cv::Size grid = CellGrid(plate.size());
  cv::Mat plateCells;
  cv::resize(plate, plateCells, grid, 0, 0, cv::INTER_AREA);
  std::vector<cv::Mat> sampleCells(count);
  cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i)
      cv::resize(samples[i], sampleCells[i], grid, 0, 0, cv::INTER_AREA);
  });
  const cv::Mat held = HeldCells(sampleCells, plateCells);
  std::vector<cv::Mat> agreeingCells(count);
  for (int i = 0; i < count; ++i)
    agreeingCells[i] = AgreeingCells(sampleCells[i], plateCells, held);
  sampleCells.clear();

  std::vector<int> cellColumns(plate.cols);
  for (int x = 0; x < plate.cols; ++x) cellColumns[x] = x * grid.width / plate.cols;
  cv::Mat noise(plate.size(), CV_8UC1);
  cv::parallel_for_(cv::Range(0, plate.rows), [&](const cv::Range& rows) {
    // Row i: sample i's differences from the plate, the most there is where its cell shows no
    // scene, so that no lower order statistic counts it.
    cv::Mat differences(count, plate.cols, CV_8UC1);
    std::vector<uchar> agreeing(plate.cols);
    for (int y = rows.start; y < rows.end; ++y) {
      const int cellRow = y * grid.height / plate.rows;
      std::fill(agreeing.begin(), agreeing.end(), 0);
      for (int i = 0; i < count; ++i) {
        uchar* d = differences.ptr(i);
        LargestDifferences(samples[i].ptr(y), plate.ptr(y), d, plate.cols);
        const uchar* agrees = agreeingCells[i].ptr(cellRow);
        for (int x = 0; x < plate.cols; ++x) {
          if (agrees[cellColumns[x]]) {
            ++agreeing[x];
          } else {
            d[x] = Unmeasured;
          }
        }
      }
      MedianOfAgreeing(differences, agreeing.data(), fewest, noise.ptr(y));
    }
  });

  cv::Mat grey;
  cv::cvtColor(plate, grey, cv::COLOR_BGR2GRAY);
  const std::array<uchar, Bins> curve = NoiseCurve(noise, grey);
  for (int y = 0; y < noise.rows; ++y) {
    uchar* n = noise.ptr(y);
    const uchar* g = grey.ptr(y);
    for (int x = 0; x < noise.cols; ++x) {
      if (n[x] == Unmeasured) n[x] = curve[g[x] / BrightnessBin];
    }
  }
  cv::dilate(noise, noise, cv::Mat());
  return noise;
}

cv::Mat NoiseThresholds(const cv::Mat& noise, int threshold, double scale) {
  CV_Assert(noise.type() == CV_8UC1 && threshold >= 0 && threshold <= 255 && scale >= 0);
  cv::Mat thresholds;
  // Rounds and saturates: at scale 2.5, noise 12 becomes 30 and noise 200 becomes 255. With
  // threshold 20, noise 4 gives 10 and is then raised to 20.
  noise.convertTo(thresholds, CV_8U, scale);
  cv::max(thresholds, threshold, thresholds);
  return thresholds;
}

std::string NoiseMapPath(const std::string& platePath) {
  const std::filesystem::path plate(platePath);
  // Only the last extension is split off, and a path without a folder stays relative.
  return (plate.parent_path() / (plate.stem().string() + "-noise" + plate.extension().string()))
      .string();
}
