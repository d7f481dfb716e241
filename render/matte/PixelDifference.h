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
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_uint8 a0, a1, a2, b0, b1, b2;
    cv::v_load_deinterleave(a + 3 * x, a0, a1, a2);
    cv::v_load_deinterleave(b + 3 * x, b0, b1, b2);
    cv::v_store(out + x, cv::v_max(cv::v_absdiff(a0, b0),
                                   cv::v_max(cv::v_absdiff(a1, b1), cv::v_absdiff(a2, b2))));
  }
#endif
  for (; x < width; ++x) out[x] = LargestDifference(a + 3 * x, b + 3 * x);
}
