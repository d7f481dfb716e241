#include "render/matte/NoiseMap.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "render/matte/Arguments.h"
#include "render/matte/PixelDifference.h"

namespace {

constexpr int CellSize = 4;
// A sample shows the scene in a cell when no channel of the cell's mean is further than this
// from the plate's: sixteen pixels average the noise away, not a subject.
constexpr int AgreeLevel = 20;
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

// 255 in the cells where the sample's mean is within AgreeLevel of the plate's in every channel.
cv::Mat AgreeingCells(const cv::Mat& sample, const cv::Mat& plateCells) {
  cv::Mat cells, difference, channels[3];
  cv::resize(sample, cells, plateCells.size(), 0, 0, cv::INTER_AREA);
  cv::absdiff(cells, plateCells, difference);
  cv::split(difference, channels);
  return cv::max(cv::max(channels[0], channels[1]), channels[2]) <= AgreeLevel;
}

// out[x] = the median of column x's agreeing[x] values below Unmeasured (the lower one of an even
// count, at most Unmeasured - 1), or Unmeasured when fewer than fewest agree. The k-th smallest of
// bytes is the largest c with at most k of them below c: found a bit at a time, for a vector of
// columns at once.
void MedianOfAgreeing(const cv::Mat& differences, const uchar* agreeing, int fewest, uchar* out) {
  const int width = differences.cols, count = differences.rows;
  std::vector<uchar> middle(width);
  for (int x = 0; x < width; ++x) middle[x] = static_cast<uchar>(std::max(0, agreeing[x] - 1) / 2);
  int x = 0;
#if CV_SIMD
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    const cv::v_uint8 k = cv::vx_load(middle.data() + x);
    cv::v_uint8 found = cv::vx_setzero_u8();
    for (int bit = 128; bit > 0; bit >>= 1) {
      const cv::v_uint8 candidate = found | cv::vx_setall_u8(static_cast<uchar>(bit));
      cv::v_uint8 below = cv::vx_setzero_u8();
      // A true comparison is all ones: subtracting it, wrapping, adds one.
      for (int i = 0; i < count; ++i) {
        below = cv::v_sub_wrap(below, cv::vx_load(differences.ptr(i) + x) < candidate);
      }
      found = cv::v_select(below <= k, candidate, found);
    }
    const cv::v_uint8 measured = cv::vx_load(agreeing + x) >= cv::vx_setall_u8(fewest);
    cv::v_store(out + x, cv::v_select(measured, cv::v_min(found, cv::vx_setall_u8(Unmeasured - 1)),
                                      cv::vx_setall_u8(Unmeasured)));
  }
#endif
  for (; x < width; ++x) {
    int found = 0;
    for (int bit = 128; bit > 0; bit >>= 1) {
      const int candidate = found | bit;
      int below = 0;
      for (int i = 0; i < count; ++i) below += differences.at<uchar>(i, x) < candidate;
      if (below <= middle[x]) found = candidate;
    }
    out[x] =
        agreeing[x] >= fewest ? static_cast<uchar>(std::min(found, Unmeasured - 1)) : Unmeasured;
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
  std::vector<cv::Mat> agreeingCells(count);
  cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i)
      agreeingCells[i] = AgreeingCells(samples[i], plateCells);
  });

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
  noise.convertTo(thresholds, CV_8U, scale);
  cv::max(thresholds, threshold, thresholds);
  return thresholds;
}

std::string NoiseMapPath(const std::string& platePath) {
  const std::filesystem::path plate(platePath);
  return (plate.parent_path() / (plate.stem().string() + "-noise" + plate.extension().string()))
      .string();
}
