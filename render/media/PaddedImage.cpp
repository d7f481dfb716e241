#include "render/media/PaddedImage.h"

#include <cstdint>

namespace {

// The alignment FFmpeg gives its own frames, for its widest vectors (AVX-512).
constexpr size_t Alignment = 64;

size_t RoundUp(size_t n) {
  return (n + Alignment - 1) / Alignment * Alignment;
}

// The bytes of a row a converter may touch: as av_frame_get_buffer does, the width is rounded up
// to whole vectors of pixels, whatever the pixel's size.
size_t TouchedRowBytes(int width, size_t pixelBytes) {
  return RoundUp(static_cast<size_t>(width)) * pixelBytes;
}

}  // namespace

bool IsPadded(const cv::Mat& image) {
  if (image.empty() || image.dims != 2) return false;
  const size_t step = image.step[0];
  const size_t touched = TouchedRowBytes(image.cols, image.elemSize());
  if (reinterpret_cast<uintptr_t>(image.data) % Alignment || step % Alignment || step < touched) {
    return false;
  }
  const uchar* lastRowEnd = image.data + (image.rows - 1) * step + touched;
  return image.datalimit >= lastRowEnd + Alignment;
}

void ShapePadded(cv::Mat& image, cv::Size size, int type) {
  if (image.size() == size && image.type() == type && IsPadded(image)) return;
  // One more row than shown gives the slack after the last one; OpenCV aligns the block to 64.
  const cv::Mat whole(size.height + 1, static_cast<int>(RoundUp(size.width)), type,
                      cv::Scalar::all(0));
  image = whole(cv::Rect(0, 0, size.width, size.height));
}
