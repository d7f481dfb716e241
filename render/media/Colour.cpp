#include "render/media/Colour.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      fullRange = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

void SetYuvColours(SwsContext& scale, AVColorSpace matrix, bool fullRange, bool yuvIsSource) {
  const int* yuv = sws_getCoefficients(matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : matrix);
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  constexpr int Neutral = 1 << 16;  // brightness 0, contrast and saturation 1
  if (yuvIsSource) {
    sws_setColorspaceDetails(&scale, yuv, fullRange, rgb, 1, 0, Neutral, Neutral);
  } else {
    sws_setColorspaceDetails(&scale, rgb, 1, yuv, fullRange, 0, Neutral, Neutral);
  }
}

bool IsRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && (description->flags & AV_PIX_FMT_FLAG_RGB);
}
