#include "render/media/YuvConverter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"
#include "render/media/FramePlanes.h"
#include "render/media/Owners.h"

struct YuvConverter::Impl {
  cv::Size size;
  ScalePtr scale;
  FramePtr converted = AllocateFrame();  // FFmpeg's own buffer: swscale may write past a row
  cv::Mat staging;                       // a padded copy of a picture given unpadded
};

YuvConverter::YuvConverter(const YuvLayout& layout, cv::Size size)
    : impl_(std::make_unique<Impl>()) {
  constexpr auto Side = MediaError::Side::Writing;
  impl_->size = size;
  const AVPixelFormat target = FormatOf(layout);
  // The output's own conversion, so that a backdrop looks as it did converted with each frame.
  impl_->scale =
      ScaleFromBgr(size, false, target, static_cast<AVColorSpace>(layout.matrix), layout.fullRange);
  if (!impl_->scale) throw MediaError(Side, "No se puede convertir el fondo a YUV.");
  AVFrame& converted = *impl_->converted;
  converted.format = target;
  converted.width = size.width;
  converted.height = size.height;
  if (av_frame_get_buffer(&converted, 0) < 0) {
    throw MediaError(Side, "No hay memoria para convertir el fondo a YUV.");
  }
}

YuvConverter::~YuvConverter() = default;

void YuvConverter::Convert(const cv::Mat& picture, YuvImage& planes) {
  Impl& state = *impl_;
  CV_Assert(picture.type() == CV_8UC3 && picture.size() == state.size);
  ScaleInto(*state.scale, picture, state.staging, *state.converted);
  CopyPlanes(*state.converted, planes);
}
