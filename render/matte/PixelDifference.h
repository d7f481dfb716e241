#pragma once
// The rule every key here shares, written once for the per-pixel paths: a pixel differs from the
// plate by its largest channel difference.

#include <algorithm>
#include <cstdlib>

#include <opencv2/core.hpp>

// a and b: one BGR pixel each.
inline uchar LargestDifference(const uchar* a, const uchar* b) {
  return static_cast<uchar>(
      std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}));
}
