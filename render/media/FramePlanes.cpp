/*
 * Moves pixels between FFmpeg frames and OpenCV images. The plane copies work through headers laid
 * over the frame's own memory, so they convert nothing and need matching layouts, while ScaleInto
 * has swscale convert the image's colours as it fills the frame.
 */
#include "render/media/FramePlanes.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

#include "render/media/PaddedImage.h"

namespace {

// Chroma sizes round up, so that odd frames keep their last column and row: 1919x1079 in 4:2:0 has
// chroma planes of 960x540.
cv::Size PlaneSize(const AVFrame& frame, int plane) {
  const AVPixFmtDescriptor& description =
      *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  const int shiftX = plane ? description.log2_chroma_w : 0;
  const int shiftY = plane ? description.log2_chroma_h : 0;
  return cv::Size(AV_CEIL_RSHIFT(frame.width, shiftX), AV_CEIL_RSHIFT(frame.height, shiftY));
}

cv::Mat Plane(const AVFrame& frame, int plane) {
  return cv::Mat(PlaneSize(frame, plane), CV_8UC1, frame.data[plane], frame.linesize[plane]);
}

}  // namespace

void CopyPlanes(const AVFrame& frame, YuvImage& planes) {
  Plane(frame, 0).copyTo(planes.y);
  Plane(frame, 1).copyTo(planes.u);
  Plane(frame, 2).copyTo(planes.v);
}

void CopyPlanes(const YuvImage& planes, AVFrame& frame) {
  const cv::Mat* given[] = {&planes.y, &planes.u, &planes.v};
  for (int plane = 0; plane < 3; ++plane) {
    const cv::Mat target = Plane(frame, plane);
    // The target is the frame's own buffer and cannot be reshaped, so a plane of another size or
    // type stops here.
    CV_Assert(given[plane]->type() == CV_8UC1 && given[plane]->size() == target.size());
    given[plane]->copyTo(target);
  }
}

void ScaleInto(SwsContext& scale, const cv::Mat& image, cv::Mat& staging, AVFrame& frame) {
  const cv::Mat* padded = &image;
  if (!IsPadded(image)) {
    ShapePadded(staging, image.size(), image.type());
    image.copyTo(staging);
    padded = &staging;
  }
  // swscale reads four planes' pointers and strides, whatever the format uses.
  const uint8_t* planes[4] = {padded->data};
  const int strides[4] = {static_cast<int>(padded->step)};
  sws_scale(&scale, planes, strides, 0, padded->rows, frame.data, frame.linesize);
}
