#pragma once
// How finely a frame's rows are handed out over the cores.

#include <algorithm>

#include <opencv2/core.hpp>

// The stripes cv::parallel_for_ splits an image's rows into. Below this many pixels a band would
// cost more to hand out than to run, so a small frame stays on the calling thread.
inline double RowBands(double pixels) {
  constexpr double PixelsPerBand = 1 << 17;
  return std::max(1.0, pixels / PixelsPerBand);
}

inline double RowBands(const cv::Mat& image) {
  return RowBands(static_cast<double>(image.total()));
}
