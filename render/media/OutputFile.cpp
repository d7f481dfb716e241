#include "render/media/OutputFile.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"
#include "render/media/PaddedImage.h"

namespace {

constexpr auto Writing = MediaError::Side::Writing;

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && (description->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool IsRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && (description->flags & AV_PIX_FMT_FLAG_RGB);
}

// H.264 and H.265 crop their coded frames in whole colour samples: a frame whose colour is
// subsampled must then span whole samples.
bool CodecTakesSize(const AVCodec& encoder, AVPixelFormat format, cv::Size size) {
  if (encoder.id != AV_CODEC_ID_H264 && encoder.id != AV_CODEC_ID_HEVC) return true;
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  return description && size.width % (1 << description->log2_chroma_w) == 0 &&
         size.height % (1 << description->log2_chroma_h) == 0;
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
AVPixelFormat ChoosePixelFormat(const AVCodec& encoder, const std::string& wanted, bool alpha,
                                cv::Size size) {
  const AVPixelFormat preferred = av_get_pix_fmt(wanted.c_str());
  if (!encoder.pix_fmts) return preferred != AV_PIX_FMT_NONE ? preferred : AV_PIX_FMT_YUV420P;
  const AVCodecDescriptor* description = avcodec_descriptor_get(encoder.id);
  const bool lossless = description && (description->props & AV_CODEC_PROP_LOSSLESS) &&
                        !(description->props & AV_CODEC_PROP_LOSSY);
  for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format != preferred || lossless) continue;
    return CodecTakesSize(encoder, preferred, size) ? preferred
                                                    : WithFullColour(encoder, preferred);
  }
  return avcodec_find_best_pix_fmt_of_list(
      encoder.pix_fmts, alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, alpha, nullptr);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& container,
                       const VideoEncoding& encoding, bool alpha, const InputFile& source,
                       bool sound, int threads)
    : name_(container) {
  const AVOutputFormat* guessed = nullptr;
  if (container == StandardOutput) {
    guessed = av_guess_format("yuv4mpegpipe", nullptr, nullptr);
  } else if (IsDevice(container)) {
    avdevice_register_all();
    guessed = av_guess_format("video4linux2", nullptr, nullptr);
  } else {
    guessed = av_guess_format(nullptr, container.c_str(), nullptr);
  }
  if (!guessed)
    throw MediaError(Writing, "No se reconoce el formato de salida de «" + name_ + "».");
  AVFormatContext* created = nullptr;
  Check(avformat_alloc_output_context2(&created, guessed, nullptr, path.c_str()), Writing,
        "No se puede preparar", name_);
  format_.reset(created);
  // Pictures numbered as the options count frames, from 0.
  if (IsPictureSequence(container)) av_opt_set_int(format_->priv_data, "start_number", 0, 0);

  OpenVideo(encoding, alpha, source, threads);
  sound_.resize(source.Format().nb_streams);
  if (sound) OpenSound(source);

  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    Check(avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE), Writing, "No se puede escribir",
          name_);
  }
  Check(avformat_write_header(format_.get(), nullptr), Writing, "No se puede escribir", name_);
}

void OutputFile::OpenVideo(const VideoEncoding& encoding, bool alpha, const InputFile& source,
                           int threads) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoding.encoder.c_str());
  if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO) {
    throw MediaError(Writing, "No hay un codificador de vídeo «" + encoding.encoder + "».");
  }
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  encoder_.reset(avcodec_alloc_context3(encoder));
  if (!stream || !encoder_) throw std::bad_alloc();
  videoStream_ = stream->index;

  const AVStream& input = source.VideoStream();
  const AVCodecContext& decoder = source.Decoder();
  const cv::Size size = source.FrameSize();
  const AVRational rate = av_guess_frame_rate(const_cast<AVFormatContext*>(&source.Format()),
                                              const_cast<AVStream*>(&input), nullptr);
  sourceTimeBase_ = input.time_base;
  encoder_->width = size.width;
  encoder_->height = size.height;
  encoder_->pix_fmt = ChoosePixelFormat(*encoder, encoding.pixelFormat, alpha, size);
  const AVPixelFormat wanted = av_get_pix_fmt(encoding.pixelFormat.c_str());
  if (wanted != AV_PIX_FMT_NONE && encoder_->pix_fmt != wanted &&
      !CodecTakesSize(*encoder, wanted, size)) {
    // Fewer players show full colour.
    notes_.push_back(std::string(av_get_pix_fmt_name(encoder_->pix_fmt)) + " por el tamaño impar");
  }
  encoder_->framerate = rate;
  // AVI and YUV4MPEG2 count frames rather than times; every other container keeps each frame's
  // own time.
  const bool countsFrames = (std::strcmp(format_->oformat->name, "avi") == 0 ||
                             std::strcmp(format_->oformat->name, "yuv4mpegpipe") == 0) &&
                            rate.num > 0;
  encoder_->time_base = countsFrames ? av_inv_q(rate) : input.time_base;
  if (size.width == input.codecpar->width) {
    encoder_->sample_aspect_ratio = input.codecpar->sample_aspect_ratio;
  }
  if (!IsRgb(encoder_->pix_fmt)) {
    // An RGB source has no YUV range or matrix to carry over: its output gets the usual ones, as
    // a plain transcode does.
    const bool rgbSource = IsRgb(decoder.pix_fmt) || decoder.colorspace == AVCOL_SPC_RGB;
    bool fullRange = !rgbSource && decoder.color_range == AVCOL_RANGE_JPEG;
    WithoutJpegRange(decoder.pix_fmt, fullRange);
    bool encoderFullRange = fullRange;
    WithoutJpegRange(encoder_->pix_fmt, encoderFullRange);
    encoder_->color_range = encoderFullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    encoder_->colorspace = rgbSource ? AVCOL_SPC_UNSPECIFIED : decoder.colorspace;
    encoder_->color_primaries = decoder.color_primaries;
    encoder_->color_trc = decoder.color_trc;
  }
  encoder_->thread_count = threads;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (alpha && !HasAlpha(encoder_->pix_fmt)) {
    notes_.push_back("el códec " + encoding.encoder + " no guarda transparencia");
  }

  AVDictionary* options = nullptr;
  for (const auto& [key, value] : encoding.options)
    av_dict_set(&options, key.c_str(), value.c_str(), 0);
  const int opened = avcodec_open2(encoder_.get(), encoder, &options);
  av_dict_free(&options);
  Check(opened, Writing, "No se puede abrir el codificador " + encoding.encoder + " para", name_);
  Check(avcodec_parameters_from_context(stream->codecpar, encoder_.get()), Writing,
        "No se puede preparar", name_);
  stream->time_base = encoder_->time_base;
  stream->avg_frame_rate = rate;

  picture_->format = encoder_->pix_fmt;
  picture_->width = size.width;
  picture_->height = size.height;
  Check(av_frame_get_buffer(picture_.get(), 0), Writing, "No se puede preparar", name_);
  bool fullRange = encoder_->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat target = WithoutJpegRange(encoder_->pix_fmt, fullRange);
  frameSize_ = size;
  frameType_ = alpha ? CV_8UC4 : CV_8UC3;
  scale_.reset(sws_getContext(size.width, size.height, alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24,
                              size.width, size.height, target, SWS_BILINEAR, nullptr, nullptr,
                              nullptr));
  if (!scale_) {
    throw MediaError(Writing, std::string("No se puede convertir a ") +
                                  av_get_pix_fmt_name(encoder_->pix_fmt) + " para «" + name_ +
                                  "».");
  }
  if (!IsRgb(target)) SetYuvColours(*scale_, encoder_->colorspace, fullRange, false);
}

void OutputFile::OpenSound(const InputFile& source) {
  const AVFormatContext& input = source.Format();
  for (unsigned index = 0; index < input.nb_streams; ++index) {
    const AVStream& stream = *input.streams[index];
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodecID usual = format_->oformat->audio_codec;
    const bool copies = avformat_query_codec(format_->oformat, stream.codecpar->codec_id,
                                             FF_COMPLIANCE_NORMAL) == 1;
    const AVCodec* encoder = copies ? nullptr : avcodec_find_encoder(usual);
    if (!copies && (usual == AV_CODEC_ID_NONE || !encoder)) {
      notes_.push_back("sin sonido: este formato no lo admite");
      continue;
    }
    AVStream* output = avformat_new_stream(format_.get(), nullptr);
    if (!output) throw std::bad_alloc();
    SoundRoute& route = sound_[index];
    route.output = output->index;
    route.inputTimeBase = stream.time_base;
    if (copies) {
      Check(avcodec_parameters_copy(output->codecpar, stream.codecpar), Writing,
            "No se puede copiar el sonido en", name_);
      output->codecpar->codec_tag = 0;
      output->time_base = stream.time_base;
      continue;
    }
    route.transcoder = std::make_unique<AudioTranscoder>(
        stream, *encoder, *output, format_->oformat->flags & AVFMT_GLOBALHEADER, name_);
    notes_.push_back(std::string("sonido recodificado a ") + encoder->name +
                     " (el formato no admite " + avcodec_get_name(stream.codecpar->codec_id) + ")");
  }
}

void OutputFile::ShapeFrame(cv::Mat& image) const {
  ShapePadded(image, frameSize_, frameType_);
}

void OutputFile::WriteFrame(const cv::Mat& image, int64_t timestamp) {
  CV_Assert(image.size() == frameSize_ && image.type() == frameType_);
  // swscale reads whole vectors past a row's last pixel.
  const cv::Mat* padded = &image;
  if (!IsPadded(image)) {
    ShapeFrame(staging_);
    image.copyTo(staging_);
    padded = &staging_;
  }
  Check(av_frame_make_writable(picture_.get()), Writing, "No se puede escribir", name_);
  // swscale reads four planes' pointers and strides, whatever the format uses.
  const uint8_t* planes[4] = {padded->data};
  const int strides[4] = {static_cast<int>(padded->step)};
  sws_scale(scale_.get(), planes, strides, 0, padded->rows, picture_->data, picture_->linesize);
  int64_t pts = av_rescale_q(timestamp, sourceTimeBase_, encoder_->time_base);
  if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;
  picture_->pts = pts;
  Encode(picture_.get());
}

void OutputFile::WriteSound(PacketPtr packet) {
  if (packet->stream_index < 0 || packet->stream_index >= static_cast<int>(sound_.size())) return;
  SoundRoute& route = sound_[packet->stream_index];
  if (route.output < 0) return;
  if (!route.transcoder) {
    Write(*packet, route.inputTimeBase, route.output);
    return;
  }
  route.transcoder->Transcode(packet.get(), [&](AVPacket& encoded, AVRational timeBase) {
    Write(encoded, timeBase, route.output);
  });
}

void OutputFile::Finish() {
  Encode(nullptr);
  for (SoundRoute& route : sound_) {
    if (!route.transcoder) continue;
    route.transcoder->Transcode(nullptr, [&](AVPacket& encoded, AVRational timeBase) {
      Write(encoded, timeBase, route.output);
    });
  }
  Check(av_write_trailer(format_.get()), Writing, "No se puede terminar", name_);
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    Check(avio_closep(&format_->pb), Writing, "No se puede terminar", name_);
  }
}

void OutputFile::Encode(const AVFrame* frame) {
  Check(avcodec_send_frame(encoder_.get(), frame), Writing, "No se puede codificar", name_);
  for (;;) {
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, Writing, "No se puede codificar", name_);
    Write(*packet_, encoder_->time_base, videoStream_);
  }
}

void OutputFile::Write(AVPacket& packet, AVRational timeBase, int stream) {
  av_packet_rescale_ts(&packet, timeBase, format_->streams[stream]->time_base);
  packet.stream_index = stream;
  packet.pos = -1;
  // The muxer takes the packet's data over and leaves it blank.
  Check(av_interleaved_write_frame(format_.get(), &packet), Writing, "No se puede escribir", name_);
}
