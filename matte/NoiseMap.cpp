/*
 * Measures how far the samples stray from the plate at each pixel and turns that into per-pixel
 * thresholds. PlateNoise takes a median over the samples and then widens it to neighbouring
 * pixels; NoiseThresholds scales the map and applies the floor.
 */
#include "matte/NoiseMap.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

cv::Mat PlateNoise(const std::vector<cv::Mat>& samples, const cv::Mat& plate) {
  if (plate.empty() || plate.type() != CV_8UC3) {
    throw std::invalid_argument("El modelo del fondo no es una imagen en color de 8 bits.");
  }
  if (samples.empty()) throw std::invalid_argument("No hay fotogramas para medir el ruido.");
  for (const cv::Mat& sample : samples) {
    if (sample.size() != plate.size() || sample.type() != plate.type()) {
      throw std::invalid_argument(
          "Los fotogramas del ruido no tienen el tamaño o el tipo del modelo del fondo.");
    }
  }
  const int count = static_cast<int>(samples.size());
  // The lower median for an even count: four differences 2, 3, 4 and 90 give index 1, so 3 is
  // kept.
  const int middle = (count - 1) / 2;
  cv::Mat noise(plate.size(), CV_8UC1);
  cv::parallel_for_(cv::Range(0, plate.rows), [&](const cv::Range& rows) {
    // Each band of rows has its own scratch values, because bands may run in parallel and
    // nth_element reorders them.
    std::vector<uchar> values(count);
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* p = plate.ptr(y);
      uchar* out = noise.ptr(y);
      for (int x = 0; x < plate.cols; ++x, p += 3) {
        for (int i = 0; i < count; ++i) {
          const uchar* s = samples[i].ptr(y) + 3 * x;
          values[i] = static_cast<uchar>(
              std::max({std::abs(s[0] - p[0]), std::abs(s[1] - p[1]), std::abs(s[2] - p[2])}));
        }
        std::nth_element(values.begin(), values.begin() + middle, values.end());
        out[x] = values[middle];
      }
    }
  });
  // An empty kernel means 3×3. This runs after all rows are done, as it reads across band borders.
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
