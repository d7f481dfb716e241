#include "render/media/OutputParameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"

namespace {

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && (description->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// H.264 and H.265 crop their coded frames in whole colour samples: a frame whose colour is
// subsampled must then span whole samples.
bool CodecTakesSize(const AVCodec& encoder, AVPixelFormat format, int width, int height) {
  if (encoder.id != AV_CODEC_ID_H264 && encoder.id != AV_CODEC_ID_HEVC) return true;
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && width % (1 << description->log2_chroma_w) == 0 &&
         height % (1 << description->log2_chroma_h) == 0;
}

// Many players and sites show full-range H.264 and H.265 with the wrong levels, and most cameras'
// own files in these codecs are limited range anyway.
bool WritesLimitedRange(const AVCodec& encoder) {
  return encoder.id == AV_CODEC_ID_H264 || encoder.id == AV_CODEC_ID_HEVC;
}

// JPEG's pictures are full range by their own rules: FFmpeg's Motion JPEG encoder refuses others.
bool WritesFullRange(const AVCodec& encoder) {
  return encoder.id == AV_CODEC_ID_MJPEG;
}

// The encoder's format that is the given one with colour at every pixel; the given one when it
// has none.
AVPixelFormat WithFullColour(const AVCodec& encoder, AVPixelFormat format) {
  const AVPixFmtDescriptor* wanted = av_pix_fmt_desc_get(format);
  if (!wanted) return format;
  for (const AVPixelFormat* offered = encoder.pix_fmts; *offered != AV_PIX_FMT_NONE; ++offered) {
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(*offered);
    if (description && description->log2_chroma_w == 0 && description->log2_chroma_h == 0 &&
        description->nb_components == wanted->nb_components &&
        description->comp[0].depth == wanted->comp[0].depth &&
        description->flags == wanted->flags) {
      return *offered;
    }
  }
  return format;
}

// The encoding's pixel format when the encoder takes it at this size (with full colour when the
// codec cannot subsample it), except for a lossless encoder, which gets the format that keeps our
// frames exactly.
AVPixelFormat ChoosePixelFormat(const AVCodec& encoder, AVPixelFormat preferred, bool alpha,
                                int width, int height) {
  if (!encoder.pix_fmts) return preferred != AV_PIX_FMT_NONE ? preferred : AV_PIX_FMT_YUV420P;
  const AVCodecDescriptor* description = avcodec_descriptor_get(encoder.id);
  const bool lossless = description && (description->props & AV_CODEC_PROP_LOSSLESS) &&
                        !(description->props & AV_CODEC_PROP_LOSSY);
  for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format != preferred || lossless) continue;
    return CodecTakesSize(encoder, preferred, width, height) ? preferred
                                                             : WithFullColour(encoder, preferred);
  }
  return avcodec_find_best_pix_fmt_of_list(
      encoder.pix_fmts, alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, alpha, nullptr);
}

}  // namespace

OutputParameters ChooseOutputParameters(const SourceVideo& source, const OutputRequest& request) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(request.encoder.c_str());
  if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO) {
    throw MediaError(MediaError::Side::Writing,
                     "No hay un codificador de vídeo «" + request.encoder + "».");
  }
  OutputParameters chosen;
  const AVPixelFormat wanted = av_get_pix_fmt(request.pixelFormat.c_str());
  AVPixelFormat format =
      ChoosePixelFormat(*encoder, wanted, request.alpha, source.width, source.height);
  bool fullRangeFormat = false;  // a yuvj format asked of these codecs becomes the plain one
  if (WritesLimitedRange(*encoder)) format = WithoutJpegRange(format, fullRangeFormat);
  chosen.pixelFormat = av_get_pix_fmt_name(format);
  if (wanted != AV_PIX_FMT_NONE && format != wanted &&
      !CodecTakesSize(*encoder, wanted, source.width, source.height)) {
    // Fewer players show full colour.
    chosen.notes.push_back(chosen.pixelFormat + " por el tamaño impar");
  }
  if (request.alpha && !HasAlpha(format)) {
    chosen.notes.push_back("el códec " + request.encoder + " no guarda transparencia");
  }

  // AVI and YUV4MPEG2 count frames rather than times; every other container keeps each frame's
  // own time.
  const bool countsFrames =
      (request.muxer == "avi" || request.muxer == "yuv4mpegpipe") && source.frameRate.num > 0;
  chosen.timeBase =
      countsFrames ? Rational{source.frameRate.den, source.frameRate.num} : source.timeBase;

  chosen.tagsColour = !IsRgb(format);
  // An RGB source has no YUV range or matrix to carry over: its output gets the usual ones, as a
  // plain transcode does.
  const bool rgbSource = source.family == ColourFamily::Rgb;
  chosen.keepsMatrix = chosen.tagsColour && !rgbSource;
  chosen.fullRange =
      chosen.tagsColour && (WritesFullRange(*encoder) ||
                            (!rgbSource && source.fullRange && !WritesLimitedRange(*encoder)));
  if (chosen.tagsColour) WithoutJpegRange(format, chosen.fullRange);
  return chosen;
}
