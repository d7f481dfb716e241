#include "render/media/InputFile.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "common/ImageFiles.h"
#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"
#include "render/media/PaddedImage.h"

namespace {

constexpr auto Reading = MediaError::Side::Reading;

// A damaged container can return errors without moving on; past this many in a row it has ended.
constexpr int MostReadErrorsInARow = 1000;

// Clockwise quarter turns that show the stream upright, from its display matrix.
int QuarterTurns(const AVStream& stream) {
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double counterclockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(counterclockwise)) return 0;
  const long turns = std::lround(-counterclockwise / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

uint64_t Pixels(const AVCodecParameters& parameters) {
  if (parameters.width <= 0 || parameters.height <= 0) return 0;
  return uint64_t(parameters.width) * uint64_t(parameters.height);
}

}  // namespace

InputFile::InputFile(std::string path, int threads)
    : InputFile(std::move(path), threads, nullptr, {}) {}

std::unique_ptr<InputFile> InputFile::OpenCamera(int index, const std::string& size,
                                                 const std::string& rate, int threads) {
  avdevice_register_all();
  const AVInputFormat* device = av_find_input_format("video4linux2");
  if (!device)
    throw MediaError(Reading, "Esta instalación de FFmpeg no lee cámaras (video4linux2).");
  Options options;
  if (!size.empty()) options.emplace_back("video_size", size);
  if (!rate.empty()) options.emplace_back("framerate", rate);
  const std::string path = "/dev/video" + std::to_string(index);
  options.emplace_back("input_format", "mjpeg");
  try {
    return std::unique_ptr<InputFile>(new InputFile(path, threads, device, options));
  } catch (const MediaError&) {
    // A camera without Motion JPEG gives what it has.
    options.pop_back();
    return std::unique_ptr<InputFile>(new InputFile(path, threads, device, options));
  }
}

InputFile::InputFile(std::string path, int threads, const AVInputFormat* device,
                     const Options& options)
    : path_(std::move(path)) {
  AVDictionary* settings = nullptr;
  for (const auto& [key, value] : options) av_dict_set(&settings, key.c_str(), value.c_str(), 0);
  AVFormatContext* opened = nullptr;
  const int result = avformat_open_input(&opened, path_.c_str(), device, &settings);
  av_dict_free(&settings);
  Check(result, Reading, "No se puede abrir", path_);
  format_.reset(opened);
  // A few header bytes can declare frames of gigabytes: the probe decodes none beyond the limit,
  // and forgets the size such a frame declared.
  std::vector<uint64_t> declaredPixels;
  for (unsigned index = 0; index < format_->nb_streams; ++index) {
    declaredPixels.push_back(Pixels(*format_->streams[index]->codecpar));
  }
  std::vector<AVDictionary*> probing(format_->nb_streams, nullptr);
  for (AVDictionary*& probe : probing) av_dict_set_int(&probe, "max_pixels", MaxPicturePixels, 0);
  const int found = avformat_find_stream_info(format_.get(), probing.data());
  for (AVDictionary*& probe : probing) av_dict_free(&probe);
  Check(found, Reading, "No se entiende el formato de", path_);

  const AVCodec* codec = nullptr;
  videoIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoIndex_ == AVERROR_STREAM_NOT_FOUND) {
    throw MediaError(Reading, "«" + path_ + "» no contiene vídeo.");
  }
  Check(videoIndex_, Reading, "No hay un decodificador para el vídeo de", path_);
  const AVStream& stream = *format_->streams[videoIndex_];
  const uint64_t declared =
      size_t(videoIndex_) < declaredPixels.size() ? declaredPixels[videoIndex_] : 0;
  if (std::max(declared, Pixels(*stream.codecpar)) > MaxPicturePixels) {
    throw MediaError(Reading, "El vídeo de «" + path_ +
                                  "» declara fotogramas de más píxeles de los que se pueden leer.");
  }
  if (stream.codecpar->width <= 0 || stream.codecpar->height <= 0) {
    throw MediaError(Reading,
                     "El vídeo de «" + path_ + "» no declara el tamaño de sus fotogramas.");
  }

  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) throw std::bad_alloc();
  Check(avcodec_parameters_to_context(decoder_.get(), stream.codecpar), Reading,
        "No se puede preparar el decodificador de", path_);
  decoder_->pkt_timebase = stream.time_base;
  // A frame that grows beyond the limit mid-stream is a damaged one.
  decoder_->max_pixels = MaxPicturePixels;
  decoder_->thread_count = threads;
  const AVCodecDescriptor* description = avcodec_descriptor_get(codec->id);
  intraOnly_ = description && (description->props & AV_CODEC_PROP_INTRA_ONLY);
  // Slices rather than frames in parallel: each packet gives its frame at once, so that packets
  // can be skipped without decoding.
  if (intraOnly_) decoder_->thread_type = FF_THREAD_SLICE;
  Check(avcodec_open2(decoder_.get(), codec, nullptr), Reading,
        "No se puede abrir el decodificador de", path_);
  quarterTurns_ = QuarterTurns(stream);
}

double InputFile::FrameRate() const {
  const AVRational rate =
      av_guess_frame_rate(format_.get(), format_->streams[videoIndex_], nullptr);
  return rate.num > 0 ? av_q2d(rate) : 0;
}

cv::Size InputFile::FrameSize() const {
  const AVCodecParameters& parameters = *VideoStream().codecpar;
  if (quarterTurns_ % 2) return cv::Size(parameters.height, parameters.width);
  return cv::Size(parameters.width, parameters.height);
}

int64_t InputFile::CountFrames() {
  int64_t count = 0;
  int errorsInARow = 0;
  while (errorsInARow < MostReadErrorsInARow) {
    const int result = av_read_frame(format_.get(), packet_.get());
    if (result == AVERROR_EOF) break;
    if (result < 0) {
      ++errorsInARow;
      continue;
    }
    errorsInARow = 0;
    if (packet_->stream_index == videoIndex_) ++count;
    av_packet_unref(packet_.get());
  }
  draining_ = true;
  return count;
}

bool InputFile::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  if (!Decode(sound)) return false;
  Convert(frame);
  frame.timestamp = NextTimestamp();
  return true;
}

bool InputFile::Skip() {
  if (!intraOnly_) {
    if (!Decode(nullptr)) return false;
    NextTimestamp();
    return true;
  }
  // A frame that depends on no other need not be decoded to be passed over.
  int errorsInARow = 0;
  while (!draining_) {
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0 && read != AVERROR_EOF && ++errorsInARow < MostReadErrorsInARow) continue;
    if (read < 0) break;
    errorsInARow = 0;
    const bool video = packet_->stream_index == videoIndex_;
    av_packet_unref(packet_.get());
    if (video) return true;
  }
  draining_ = true;
  return false;
}

bool InputFile::Decode(std::vector<PacketPtr>* sound) {
  int errorsInARow = 0;
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (received == 0) {
      if (decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT)) ++corrupt_;
      return true;
    }
    if (received == AVERROR_EOF || draining_) return false;

    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0 && read != AVERROR_EOF && ++errorsInARow < MostReadErrorsInARow) continue;
    if (read < 0) {
      // Whatever the decoder still holds comes out before the end.
      draining_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    errorsInARow = 0;
    if (packet_->stream_index == videoIndex_) {
      // A packet the decoder refuses is a frame that will be missing; the count shows it.
      avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
    } else if (sound && format_->streams[packet_->stream_index]->codecpar->codec_type ==
                            AVMEDIA_TYPE_AUDIO) {
      PacketPtr kept = AllocatePacket();
      av_packet_move_ref(kept.get(), packet_.get());
      sound->push_back(std::move(kept));
    } else {
      av_packet_unref(packet_.get());
    }
  }
}

void InputFile::Convert(VideoFrame& frame) {
  const AVCodecParameters& parameters = *VideoStream().codecpar;
  bool fullRange = decoded_->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source =
      WithoutJpegRange(static_cast<AVPixelFormat>(decoded_->format), fullRange);
  // A frame whose size changed mid-stream is scaled to the stream's size: the output keeps one.
  scale_.reset(sws_getCachedContext(scale_.release(), decoded_->width, decoded_->height, source,
                                    parameters.width, parameters.height, AV_PIX_FMT_BGR24,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale_) {
    throw MediaError(Reading, "No se pueden convertir los fotogramas de «" + path_ + "» (" +
                                  av_get_pix_fmt_name(source) + ").");
  }
  SetYuvColours(*scale_, decoded_->colorspace, fullRange, true);

  cv::Mat& upright = quarterTurns_ == 0 ? frame.image : turned_;
  ShapePadded(upright, cv::Size(parameters.width, parameters.height), CV_8UC3);
  // swscale reads four planes' pointers and strides, whatever the format uses.
  uint8_t* planes[4] = {upright.data};
  const int strides[4] = {static_cast<int>(upright.step)};
  sws_scale(scale_.get(), decoded_->data, decoded_->linesize, 0, decoded_->height, planes, strides);

  switch (quarterTurns_) {
    case 1:
      cv::rotate(turned_, frame.image, cv::ROTATE_90_CLOCKWISE);
      break;
    case 2:
      cv::rotate(turned_, frame.image, cv::ROTATE_180);
      break;
    case 3:
      cv::rotate(turned_, frame.image, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
  }
}

int64_t InputFile::NextTimestamp() {
  const AVStream& stream = VideoStream();
  const AVRational rate =
      av_guess_frame_rate(format_.get(), const_cast<AVStream*>(&stream), nullptr);
  const int64_t step =
      rate.num > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream.time_base)) : 1;
  int64_t timestamp = decoded_->best_effort_timestamp;
  // Encoders and muxers need increasing times; a damaged or missing one follows the last.
  if (timestamp == AV_NOPTS_VALUE || (started_ && timestamp <= lastTimestamp_)) {
    timestamp = started_ ? lastTimestamp_ + step : 0;
  }
  started_ = true;
  lastTimestamp_ = timestamp;
  return timestamp;
}
