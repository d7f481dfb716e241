/*
 * Translates between FFmpeg's pixel formats and the three things that describe YUV here: range,
 * matrix and how the chroma is halved. LayoutOf and FormatOf go from a format to a layout and
 * back, and WithoutJpegRange moves the range out of the format's name into a flag. ScaleFromBgr
 * sets up a swscale conversion with those colours, in two steps: ranges before initialisation,
 * matrix after it.
 */
#include "render/media/Colour.h"

extern "C" {
#include <libavutil/opt.h>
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
    // fullRange is left as the caller set it, so a range known from elsewhere survives for plain
    // formats.
    default:
      return format;
  }
}

void SetYuvColours(SwsContext& scale, AVColorSpace matrix, bool fullRange, bool yuvIsSource) {
  const int* yuv = sws_getCoefficients(matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : matrix);
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  constexpr int Neutral = 1 << 16;  // brightness 0, contrast and saturation 1
  // swscale takes the source's colours first and the target's second, so the direction decides
  // which pair is YUV.
  if (yuvIsSource) {
    sws_setColorspaceDetails(&scale, yuv, fullRange, rgb, 1, 0, Neutral, Neutral);
  } else {
    sws_setColorspaceDetails(&scale, rgb, 1, yuv, fullRange, 0, Neutral, Neutral);
  }
}

bool IsRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  // An unknown format has no description and counts as not RGB.
  return description && (description->flags & AV_PIX_FMT_FLAG_RGB);
}

ScalePtr ScaleFromBgr(cv::Size size, bool alpha, AVPixelFormat target, AVColorSpace matrix,
                      bool fullRange) {
  ScalePtr scale(sws_alloc_context());
  if (!scale) return nullptr;
  SwsContext* context = scale.get();
  // Both sides have the same size, so nothing is resized, though chroma may still be.
  const std::pair<const char*, int64_t> options[] = {
      {"srcw", size.width},
      {"srch", size.height},
      {"src_format", alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24},
      {"dstw", size.width},
      {"dsth", size.height},
      {"dst_format", target},
      {"sws_flags", SWS_BILINEAR},
      // Ranges before swscale sets itself up: FFmpeg 5.1 ignores a full range given afterwards
      // to a conversion from RGB, and writes limited-range numbers.
      {"src_range", 1},
      {"dst_range", IsRgb(target) || fullRange},
  };
  for (const auto& [name, value] : options) {
    if (av_opt_set_int(context, name, value, 0) < 0) return nullptr;
  }
  // The options describe the conversion that this call builds, so they must all be in place by
  // now.
  if (sws_init_context(context, nullptr, nullptr) < 0) return nullptr;
  if (!IsRgb(target)) SetYuvColours(*context, matrix, fullRange, false);
  return scale;
}

std::optional<YuvLayout> LayoutOf(AVPixelFormat format, AVColorRange range, AVColorSpace matrix) {
  YuvLayout layout;
  // The stated range comes first and the format can only raise it to full: YUVJ420P with no stated
  // range still gives fullRange true, with chroma halved both ways.
  layout.fullRange = range == AVCOL_RANGE_JPEG;
  switch (WithoutJpegRange(format, layout.fullRange)) {
    case AV_PIX_FMT_YUV420P:
      layout.halvedAcross = layout.halvedDown = true;
      break;
    case AV_PIX_FMT_YUV422P:
      layout.halvedAcross = true;
      break;
    case AV_PIX_FMT_YUV440P:
      layout.halvedDown = true;
      break;
    case AV_PIX_FMT_YUV444P:
      break;
    // YUV411P ends here too, since its chroma is quartered across and the layout has only halves.
    default:
      return std::nullopt;
  }
  // Colour spaces that share a matrix read alike; an unnamed one reads as swscale's default.
  switch (matrix) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_SMPTE170M:
      layout.matrix = SWS_CS_DEFAULT;
      break;
    default:
      layout.matrix = matrix;
  }
  return layout;
}

// The result never carries the range, so a caller has to pass layout.fullRange on separately.
AVPixelFormat FormatOf(const YuvLayout& layout) {
  if (layout.halvedAcross) return layout.halvedDown ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
  return layout.halvedDown ? AV_PIX_FMT_YUV440P : AV_PIX_FMT_YUV444P;
}
