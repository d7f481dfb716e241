#pragma once
// 8-bit BGR pictures into the planes of a YUV layout, as an output of that layout would convert
// them: how a backdrop joins frames that are keyed in their own planes.

#include <memory>

#include <opencv2/core.hpp>

#include "common/YuvImage.h"
#include "render/media/FrameStream.h"

class YuvConverter {
 public:
  // Throws MediaError when swscale cannot convert to the layout.
  YuvConverter(const YuvLayout& layout, cv::Size size);
  ~YuvConverter();

  // picture: 8-bit BGR of the size given.
  void Convert(const cv::Mat& picture, YuvImage& planes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
