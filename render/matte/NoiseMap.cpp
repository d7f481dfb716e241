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
  std::vector<cv::Mat> agreeing(count);
  cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i)
      agreeing[i] = AgreeingCells(samples[i], plateCells);
  });

  cv::Mat noise(plate.size(), CV_8UC1);
  cv::parallel_for_(cv::Range(0, plate.rows), [&](const cv::Range& rows) {
    std::vector<uchar> values(count);
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* p = plate.ptr(y);
      uchar* out = noise.ptr(y);
      const int cellRow = y * grid.height / plate.rows;
      for (int x = 0; x < plate.cols; ++x, p += 3) {
        const int cellColumn = x * grid.width / plate.cols;
        int n = 0;
        for (int i = 0; i < count; ++i) {
          if (!agreeing[i].at<uchar>(cellRow, cellColumn)) continue;
          const uchar* s = samples[i].ptr(y) + 3 * x;
          values[n++] = LargestDifference(s, p);
        }
        if (n < fewest) {
          out[x] = Unmeasured;
          continue;
        }
        const int middle = (n - 1) / 2;
        std::nth_element(values.begin(), values.begin() + middle, values.begin() + n);
        out[x] = std::min<uchar>(values[middle], Unmeasured - 1);
      }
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
