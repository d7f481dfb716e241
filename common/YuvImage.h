#pragma once
// A picture in a YUV format's own planes, as decoders give them and encoders take them: frames
// whose source and output share a format are keyed there, with no conversion either way.

#include <opencv2/core.hpp>

struct YuvImage {
  cv::Mat y;     // 8-bit luma, the picture's size
  cv::Mat u, v;  // 8-bit chroma, each pixel covering a block of luma (2 × 2 in 4:2:0)

  bool Empty() const { return y.empty(); }
};
