#pragma once
// The rule every key here shares, written once for the per-pixel paths: a pixel differs from the
// plate by its largest channel difference.

#include <algorithm>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

// a and b: one BGR pixel each.
inline uchar LargestDifference(const uchar* a, const uchar* b) {
  return static_cast<uchar>(
      std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}));
}

// out[x] = the largest difference of pixel x of two BGR rows of width pixels.
inline void LargestDifferences(const uchar* a, const uchar* b, uchar* out, int width) {
  int x = 0;
#if CV_SIMD
  constexpr int Lanes = cv::v_uint8::nlanes;
  // The differences are taken interleaved and only they are split into channels: one split
  // instead of two, which without byte shuffles is most of the work.
  uchar interleaved[3 * Lanes];
  for (; x <= width - Lanes; x += Lanes) {
    for (int k = 0; k < 3; ++k) {
      const int at = 3 * x + k * Lanes;
      cv::v_store(interleaved + k * Lanes, cv::v_absdiff(cv::vx_load(a + at), cv::vx_load(b + at)));
    }
    cv::v_uint8 blue, green, red;
    cv::v_load_deinterleave(interleaved, blue, green, red);
    cv::v_store(out + x, cv::v_max(blue, cv::v_max(green, red)));
  }
#endif
  for (; x < width; ++x) out[x] = LargestDifference(a + 3 * x, b + 3 * x);
}
