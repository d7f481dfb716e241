#include "matte/Plate.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <opencv2/core/hal/intrin.hpp>

namespace {

using Network = std::vector<std::pair<int, int>>;

// Batcher's odd-even merge sort for the next power of two, less the comparators that touch wires
// past count (padding with 255s, which those comparators would leave in place), less those whose
// results cannot reach the middle wire.
Network MedianNetwork(int count, int middle) {
  Network sort;
  for (int p = 1; p < count; p *= 2) {
    for (int k = p; k >= 1; k /= 2) {
      for (int j = k % p; j + k < count; j += 2 * k) {
        for (int i = 0; i < k && i + j + k < count; ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) sort.emplace_back(i + j, i + j + k);
        }
      }
    }
  }
  std::vector<bool> reaches(count, false);
  reaches[middle] = true;
  Network median;
  for (auto it = sort.rbegin(); it != sort.rend(); ++it) {
    if (reaches[it->first] || reaches[it->second]) {
      reaches[it->first] = reaches[it->second] = true;
      median.push_back(*it);
    }
  }
  std::reverse(median.begin(), median.end());
  return median;
}

void CheckSamples(const std::vector<cv::Mat>& samples) {
  if (samples.empty()) throw std::invalid_argument("No hay fotogramas para el modelo del fondo.");
  const cv::Mat& first = samples.front();
  if (first.empty() || first.type() != CV_8UC3) {
    throw std::invalid_argument(
        "Los fotogramas del modelo del fondo no son imágenes en color de 8 bits.");
  }
  for (const cv::Mat& sample : samples) {
    if (sample.size() != first.size() || sample.type() != first.type()) {
      throw std::invalid_argument(
          "Los fotogramas del modelo del fondo no tienen todos el mismo tamaño y tipo.");
    }
  }
}

}  // namespace

std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count) {
  std::vector<int64_t> indices;
  if (frameCount <= 0 || count <= 0) return indices;
  if (frameCount <= count) {
    for (int64_t i = 0; i < frameCount; ++i) indices.push_back(i);
    return indices;
  }
  // The middle frame of each of count equal stretches; stretches longer than a frame never share
  // one.
  for (int64_t k = 0; k < count; ++k) indices.push_back((2 * k + 1) * frameCount / (2 * count));
  return indices;
}

cv::Mat MedianPlate(const std::vector<cv::Mat>& samples) {
  CheckSamples(samples);
  const int count = static_cast<int>(samples.size());
  const int middle = (count - 1) / 2;
  const Network network = MedianNetwork(count, middle);
  const cv::Mat& first = samples.front();
  cv::Mat plate(first.size(), first.type());
  const int rowBytes = first.cols * first.channels();
  // Every row is heavy enough to be worth a band of its own.
  cv::parallel_for_(cv::Range(0, first.rows), [&](const cv::Range& rows) {
    std::vector<const uchar*> sampleRows(count);
    std::vector<uchar> values(count);
#if CV_SIMD
    std::vector<cv::v_uint8> lanes(count);
#endif
    for (int y = rows.start; y < rows.end; ++y) {
      for (int i = 0; i < count; ++i) sampleRows[i] = samples[i].ptr(y);
      uchar* out = plate.ptr(y);
      int x = 0;
#if CV_SIMD
      for (; x <= rowBytes - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
        for (int i = 0; i < count; ++i) lanes[i] = cv::vx_load(sampleRows[i] + x);
        for (const auto& [low, high] : network) {
          const cv::v_uint8 smaller = cv::v_min(lanes[low], lanes[high]);
          lanes[high] = cv::v_max(lanes[low], lanes[high]);
          lanes[low] = smaller;
        }
        cv::v_store(out + x, lanes[middle]);
      }
#endif
      for (; x < rowBytes; ++x) {
        for (int i = 0; i < count; ++i) values[i] = sampleRows[i][x];
        std::nth_element(values.begin(), values.begin() + middle, values.end());
        out[x] = values[middle];
      }
    }
  });
  return plate;
}

void RunningMeanPlate::Add(const cv::Mat& frame) {
  if (frame.empty() || frame.type() != CV_8UC3) {
    throw std::invalid_argument(
        "Los fotogramas del modelo del fondo no son imágenes en color de 8 bits.");
  }
  if (count_ > 0 && frame.size() != plate_.size()) {
    throw std::invalid_argument(
        "Los fotogramas del modelo del fondo no tienen todos el mismo tamaño.");
  }
  const int n = count_ + 1;
  if (n == 1) {
    frame.copyTo(plate_);
  } else {
    // The same weights and the same call as the window program's sampling, for the same rounding.
    cv::addWeighted(plate_, (n - 1.0) / n, frame, 1.0 / n, 0, plate_);
  }
  count_ = n;
}
