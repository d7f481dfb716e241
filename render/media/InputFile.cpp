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
#include "render/media/Codecs.h"
#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"
#include "render/media/FramePlanes.h"
#include "render/media/PaddedImage.h"
#include "render/media/SourceStreams.h"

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

// A few header bytes can declare frames of gigabytes: no decoder decodes one beyond the limit.
CodecOptions PixelLimit() {
  return {{"max_pixels", std::to_string(MaxPicturePixels)}};
}

// The container's streams, found by decoding their first frames within the pixel limit.
void FindStreams(AVFormatContext& format, const std::string& path) {
  std::vector<Dictionary> probes;
  probes.reserve(format.nb_streams);
  std::vector<AVDictionary*> entries;
  for (unsigned index = 0; index < format.nb_streams; ++index) {
    entries.push_back(*probes.emplace_back(PixelLimit()).Address());
  }
  const int found = avformat_find_stream_info(&format, entries.data());
  // FFmpeg hands back, in place of each, what was left unused.
  for (size_t index = 0; index < probes.size(); ++index) *probes[index].Address() = entries[index];
  Check(found, Reading, "No se entiende el formato de", path);
}

}  // namespace

struct InputFile::Impl {
  Impl(std::string path, int threads, const AVInputFormat* device, const CodecOptions& options);

  // The next packet of any stream into packet; false at the end, after which it only drains.
  bool ReadPacket();
  // Hands the packet read to the decoder, to sound when it is one, or drops it.
  void Route(std::vector<PacketPtr>* sound);
  bool Decode(std::vector<PacketPtr>* sound);
  void Convert(VideoFrame& frame);
  // The decoded frame's own planes into planes, when they are in the layout kept; else none.
  void KeepPlanes(YuvImage& planes) const;
  std::optional<YuvLayout> DecodedLayout() const {
    return LayoutOf(static_cast<AVPixelFormat>(decoded->format), decoded->color_range,
                    decoded->colorspace);
  }
  int64_t NextTimestamp();
  const AVStream& VideoStream() const { return *format->streams[videoIndex]; }
  AVRational GuessedRate() const {
    return av_guess_frame_rate(format.get(), format->streams[videoIndex], nullptr);
  }

  std::string path;
  InputFormatPtr format;
  CodecContextPtr decoder;
  int videoIndex = -1;
  int quarterTurns = 0;    // clockwise, to show the frames upright
  bool intraOnly = false;  // every frame decodes on its own
  FramePtr decoded = AllocateFrame();
  PacketPtr packet = AllocatePacket();
  ScalePtr scale;
  cv::Mat turned;  // as stored, for a stream shown turned
  bool draining = false;
  int64_t corrupt = 0;
  int64_t lastTimestamp = 0;
  bool started = false;
  std::optional<YuvLayout> keptLayout;  // Read gives the frames' planes in this layout too
  int64_t earliestStart = INT64_MAX;    // microseconds, once counted
};

InputFile::Impl::Impl(std::string path, int threads, const AVInputFormat* device,
                      const CodecOptions& options)
    : path(std::move(path)) {
  AVFormatContext* opened = nullptr;
  Dictionary settings(options);
  Check(avformat_open_input(&opened, this->path.c_str(), device, settings.Address()), Reading,
        "No se puede abrir", this->path);
  format.reset(opened);
  // The probe forgets the size a frame too large declared.
  std::vector<uint64_t> declaredPixels;
  for (unsigned index = 0; index < format->nb_streams; ++index) {
    declaredPixels.push_back(Pixels(*format->streams[index]->codecpar));
  }
  FindStreams(*format, this->path);

  const AVCodec* codec = nullptr;
  videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoIndex == AVERROR_STREAM_NOT_FOUND) {
    throw MediaError(Reading, "«" + this->path + "» no contiene vídeo.");
  }
  Check(videoIndex, Reading, "No hay un decodificador para el vídeo de", this->path);
  const AVStream& stream = VideoStream();
  const uint64_t declared =
      size_t(videoIndex) < declaredPixels.size() ? declaredPixels[videoIndex] : 0;
  if (std::max(declared, Pixels(*stream.codecpar)) > MaxPicturePixels) {
    throw MediaError(Reading, "El vídeo de «" + this->path +
                                  "» declara fotogramas de más píxeles de los que se pueden leer.");
  }
  if (stream.codecpar->width <= 0 || stream.codecpar->height <= 0) {
    throw MediaError(Reading,
                     "El vídeo de «" + this->path + "» no declara el tamaño de sus fotogramas.");
  }

  const AVCodecDescriptor* description = avcodec_descriptor_get(codec->id);
  intraOnly = description && (description->props & AV_CODEC_PROP_INTRA_ONLY);
  // A frame that grows beyond the limit mid-stream is a damaged one.
  CodecOptions decoding = PixelLimit();
  decoding.emplace_back("threads", std::to_string(threads));
  // Slices rather than frames in parallel: each packet gives its frame at once, so that packets
  // can be skipped without decoding.
  if (intraOnly) decoding.emplace_back("thread_type", "slice");
  decoder = OpenDecoder(stream, *codec, decoding,
                        {Reading, "No se puede preparar el decodificador de",
                         "No se puede abrir el decodificador de"},
                        this->path);
  quarterTurns = QuarterTurns(stream);
}

bool InputFile::Impl::ReadPacket() {
  for (int errorsInARow = 0; !draining && errorsInARow < MostReadErrorsInARow; ++errorsInARow) {
    const int read = av_read_frame(format.get(), packet.get());
    if (read >= 0) return true;
    if (read == AVERROR_EOF) break;
  }
  draining = true;
  return false;
}

void InputFile::Impl::Route(std::vector<PacketPtr>* sound) {
  if (packet->stream_index == videoIndex) {
    // A packet the decoder refuses is a frame that will be missing; the count shows it.
    avcodec_send_packet(decoder.get(), packet.get());
  } else if (sound &&
             format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    PacketPtr kept = AllocatePacket();
    av_packet_move_ref(kept.get(), packet.get());
    sound->push_back(std::move(kept));
  }
  av_packet_unref(packet.get());
}

bool InputFile::Impl::Decode(std::vector<PacketPtr>* sound) {
  for (;;) {
    const int received = avcodec_receive_frame(decoder.get(), decoded.get());
    if (received == 0) {
      if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT)) ++corrupt;
      return true;
    }
    if (received == AVERROR_EOF || draining) return false;
    if (ReadPacket()) {
      Route(sound);
    } else {
      // Whatever the decoder still holds comes out before the end.
      avcodec_send_packet(decoder.get(), nullptr);
    }
  }
}

void InputFile::Impl::Convert(VideoFrame& frame) {
  const AVCodecParameters& parameters = *VideoStream().codecpar;
  bool fullRange = decoded->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source =
      WithoutJpegRange(static_cast<AVPixelFormat>(decoded->format), fullRange);
  // A frame whose size changed mid-stream is scaled to the stream's size: the output keeps one.
  scale.reset(sws_getCachedContext(scale.release(), decoded->width, decoded->height, source,
                                   parameters.width, parameters.height, AV_PIX_FMT_BGR24,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) {
    throw MediaError(Reading, "No se pueden convertir los fotogramas de «" + path + "» (" +
                                  av_get_pix_fmt_name(source) + ").");
  }
  SetYuvColours(*scale, decoded->colorspace, fullRange, true);

  cv::Mat& upright = quarterTurns == 0 ? frame.image : turned;
  ShapePadded(upright, cv::Size(parameters.width, parameters.height), CV_8UC3);
  // swscale reads four planes' pointers and strides, whatever the format uses.
  uint8_t* planes[4] = {upright.data};
  const int strides[4] = {static_cast<int>(upright.step)};
  sws_scale(scale.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides);

  switch (quarterTurns) {
    case 1:
      cv::rotate(turned, frame.image, cv::ROTATE_90_CLOCKWISE);
      break;
    case 2:
      cv::rotate(turned, frame.image, cv::ROTATE_180);
      break;
    case 3:
      cv::rotate(turned, frame.image, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
  }
}

void InputFile::Impl::KeepPlanes(YuvImage& planes) const {
  const AVCodecParameters& parameters = *VideoStream().codecpar;
  if (!keptLayout || quarterTurns != 0 || decoded->width != parameters.width ||
      decoded->height != parameters.height || !(DecodedLayout() == keptLayout)) {
    planes = YuvImage();
    return;
  }
  CopyPlanes(*decoded, planes);
}

int64_t InputFile::Impl::NextTimestamp() {
  const AVRational rate = GuessedRate();
  const AVRational timeBase = VideoStream().time_base;
  const int64_t step =
      rate.num > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase)) : 1;
  int64_t timestamp = decoded->best_effort_timestamp;
  // Encoders and muxers need increasing times; a damaged or missing one follows the last.
  if (timestamp == AV_NOPTS_VALUE || (started && timestamp <= lastTimestamp)) {
    timestamp = started ? lastTimestamp + step : 0;
  }
  started = true;
  lastTimestamp = timestamp;
  return timestamp;
}

InputFile::InputFile(std::string path, int threads)
    : impl_(std::make_unique<Impl>(std::move(path), threads, nullptr, CodecOptions{})) {}

InputFile::InputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::OpenCamera(int index, const std::string& size,
                                                 const std::string& rate, int threads) {
  avdevice_register_all();
  const AVInputFormat* device = av_find_input_format("video4linux2");
  if (!device)
    throw MediaError(Reading, "Esta instalación de FFmpeg no lee cámaras (video4linux2).");
  CodecOptions options;
  if (!size.empty()) options.emplace_back("video_size", size);
  if (!rate.empty()) options.emplace_back("framerate", rate);
  const std::string path = "/dev/video" + std::to_string(index);
  options.emplace_back("input_format", "mjpeg");
  std::unique_ptr<Impl> opened;
  try {
    opened = std::make_unique<Impl>(path, threads, device, options);
  } catch (const MediaError&) {
    // A camera without Motion JPEG gives what it has.
    options.pop_back();
    opened = std::make_unique<Impl>(path, threads, device, options);
  }
  return std::unique_ptr<InputFile>(new InputFile(std::move(opened)));
}

const std::string& InputFile::Path() const {
  return impl_->path;
}

double InputFile::SecondsPerTick() const {
  return av_q2d(impl_->VideoStream().time_base);
}

int64_t InputFile::Duration() const {
  return impl_->format->duration != AV_NOPTS_VALUE ? impl_->format->duration : 0;
}

double InputFile::FrameRate() const {
  const AVRational rate = impl_->GuessedRate();
  return rate.num > 0 ? av_q2d(rate) : 0;
}

cv::Size InputFile::FrameSize() const {
  const AVCodecParameters& parameters = *impl_->VideoStream().codecpar;
  if (impl_->quarterTurns % 2) return cv::Size(parameters.height, parameters.width);
  return cv::Size(parameters.width, parameters.height);
}

std::optional<YuvLayout> InputFile::Layout() const {
  const AVCodecParameters& parameters = *impl_->VideoStream().codecpar;
  if (impl_->quarterTurns != 0) return std::nullopt;
  return LayoutOf(static_cast<AVPixelFormat>(parameters.format), parameters.color_range,
                  parameters.color_space);
}

void InputFile::KeepPlanes() {
  impl_->keptLayout = Layout();
}

int64_t InputFile::CountFrames() {
  Impl& state = *impl_;
  int64_t count = 0;
  while (state.ReadPacket()) {
    const AVPacket& read = *state.packet;
    const AVStream& stream = *state.format->streams[read.stream_index];
    const bool video = read.stream_index == state.videoIndex;
    if (video) ++count;
    if ((video || stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) &&
        read.pts != AV_NOPTS_VALUE) {
      state.earliestStart =
          std::min(state.earliestStart, av_rescale_q(read.pts, stream.time_base, AV_TIME_BASE_Q));
    }
    av_packet_unref(state.packet.get());
  }
  return count;
}

int64_t InputFile::EarliestStart() const {
  return impl_->earliestStart == INT64_MAX ? 0 : impl_->earliestStart;
}

bool InputFile::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  if (!impl_->Decode(sound)) return false;
  impl_->Convert(frame);
  impl_->KeepPlanes(frame.planes);
  frame.timestamp = impl_->NextTimestamp();
  return true;
}

bool InputFile::DecodesEachFrameAlone() const {
  return impl_->intraOnly;
}

bool InputFile::Skip(std::vector<PacketPtr>* sound, int64_t* timestamp) {
  Impl& state = *impl_;
  if (!state.intraOnly) {
    if (!state.Decode(sound)) return false;
    const int64_t skipped = state.NextTimestamp();
    if (timestamp) *timestamp = skipped;
    return true;
  }
  // A frame that depends on no other need not be decoded to be passed over.
  while (state.ReadPacket()) {
    if (state.packet->stream_index == state.videoIndex) {
      const int64_t pts =
          state.packet->pts != AV_NOPTS_VALUE ? state.packet->pts : state.packet->dts;
      av_packet_unref(state.packet.get());
      if (timestamp) *timestamp = pts;
      return true;
    }
    state.Route(sound);
  }
  return false;
}

int64_t InputFile::CorruptFrames() const {
  return impl_->corrupt;
}

int64_t InputFile::DeclaredFrames() const {
  return impl_->VideoStream().nb_frames;
}

SourceStreams StreamsOf(const InputFile& file) {
  return {*file.impl_->format, file.impl_->VideoStream(), *file.impl_->decoder};
}
