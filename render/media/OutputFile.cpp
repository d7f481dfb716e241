/*
 * Encodes frames into a video stream and carries the source's sound beside it into one container.
 * Construction does the opening in a fixed order: the muxer is picked by name, the video encoder
 * is opened, the sound streams are added, and the header is written last because it needs every
 * stream in place. After that, frames are scaled or have their planes copied before encoding,
 * while sound packets are copied or transcoded. Both paths meet in one function that converts
 * times and feeds the interleaving muxer. Finish must come last: it drains the encoders and writes
 * the trailer.
 */
#include "render/media/OutputFile.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

#include "render/media/AudioTranscoder.h"
#include "render/media/Codecs.h"
#include "render/media/Colour.h"
#include "render/media/FFmpegError.h"
#include "render/media/FramePlanes.h"
#include "render/media/OutputParameters.h"
#include "render/media/PaddedImage.h"
#include "render/media/SourceStreams.h"

namespace {

constexpr auto Writing = MediaError::Side::Writing;

// MP4 and QuickTime, whose index a player must read before it can start.
bool IsQuickTime(const AVOutputFormat& container) {
  // These are exact muxer names, so FFmpeg's related muxers, such as ipod for .m4v, give false and
  // get neither the index at the front nor the hvc1 tag.
  return std::strcmp(container.name, "mp4") == 0 || std::strcmp(container.name, "mov") == 0;
}

// A sound stream the container takes as it is. FLAC and Opus into MP4 and QuickTime are not:
// FFmpeg 5.1 refuses FLAC into both and Opus into QuickTime only when it writes the header, and
// AAC, their usual sound, plays everywhere.
bool CopiesSound(const AVOutputFormat& container, AVCodecID codec) {
  if (IsQuickTime(container) && (codec == AV_CODEC_ID_FLAC || codec == AV_CODEC_ID_OPUS)) {
    return false;
  }
  // The query answers 1 for yes, 0 for no and a negative error when the muxer cannot tell;
  // comparing with 1 sends the uncertain case to transcoding as well.
  return avformat_query_codec(&container, codec, FF_COMPLIANCE_NORMAL) == 1;
}

// x265 writes its own log to the terminal, past FFmpeg's levels; its errors still show. Debian
// 12's x265 3.5 writes past the end of its own buffers in its AVX2 kernels (Valgrind sees it at
// every size, and at the smallest the heap breaks): it gets AVX at most, some 10 % slower.
std::string X265Parameters() {
  const bool avx2 = av_get_cpu_flags() & AV_CPU_FLAG_AVX2;
  // x265 takes its own settings as one string of key=value pairs joined by colons.
  return avx2 ? "log-level=error:asm=avx" : "log-level=error";
}

Rational Plain(AVRational rational) {
  return {rational.num, rational.den};
}

// The source's video as the choice of the output's parameters sees it.
SourceVideo Describe(const SourceStreams& source, cv::Size size) {
  // size comes separately from the decoder because it is that of the upright frames: a 1920x1080
  // stream shown with a quarter turn is described as 1080x1920.
  const AVCodecContext& decoder = source.decoder;
  SourceVideo video;
  video.width = size.width;
  video.height = size.height;
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(decoder.pix_fmt);
  // Either sign is enough: some RGB video is stored in a planar format and known by its colour
  // space. When neither this nor the gray test holds, the family keeps its default.
  if (IsRgb(decoder.pix_fmt) || decoder.colorspace == AVCOL_SPC_RGB) {
    video.family = ColourFamily::Rgb;
  } else if (description && description->nb_components <= 2) {
    // One component is plain gray and two are gray with alpha; colour needs at least three.
    video.family = ColourFamily::Gray;
  }
  video.fullRange = decoder.color_range == AVCOL_RANGE_JPEG;
  // Called for its effect on fullRange alone, the returned format being dropped: FFmpeg's yuvj
  // formats mean full range by themselves, even when color_range does not say so.
  WithoutJpegRange(decoder.pix_fmt, video.fullRange);
  // The casts are there because FFmpeg's signature takes non-const pointers.
  video.frameRate = Plain(av_guess_frame_rate(const_cast<AVFormatContext*>(&source.format),
                                              const_cast<AVStream*>(&source.video), nullptr));
  video.timeBase = Plain(source.video.time_base);
  return video;
}

}  // namespace

struct OutputFile::Impl {
  Impl(const std::string& path, const std::string& container, const VideoEncoding& encoding,
       bool alpha, const InputFile& source, bool withSound, int threads, const PartContainer& part);
  void OpenVideo(const VideoEncoding& encoding, bool alpha, const SourceStreams& source,
                 cv::Size size, int threads);
  void OpenSound(const AVFormatContext& input);
  void Encode(const AVFrame* frame);
  // A picture buffer to fill: picture, or a new one where the encoder still holds it.
  void FreshPicture();
  void Write(AVPacket& packet, AVRational timeBase, int stream);
  // Writes what a sound route's transcoder gives.
  AudioTranscoder::Sink SoundSink(int stream);

  // Where one source stream's packets go. The default, -1, stands for streams that are not sound,
  // sound that was not asked for and sound the container cannot hold, so WriteSound needs a single
  // test for all three.
  struct SoundRoute {
    int output = -1;  // stream index in the output; -1 when left out
    AVRational inputTimeBase{0, 1};
    std::unique_ptr<AudioTranscoder> transcoder;  // null when copied
  };

  std::string name;  // for messages
  OutputFormatPtr format;
  CodecContextPtr encoder;
  int videoStream = -1;
  // The unit of the timestamps WriteFrame receives.
  AVRational sourceTimeBase{0, 1};
  // The last frame's time in the encoder's time base; AV_NOPTS_VALUE until the first frame is
  // written.
  int64_t lastPts = AV_NOPTS_VALUE;
  ScalePtr scale;
  cv::Size frameSize;
  int frameType = CV_8UC3;
  cv::Mat staging;  // a padded copy of a frame given unpadded
  FramePtr picture = AllocateFrame();
  PacketPtr packet = AllocatePacket();
  std::vector<SoundRoute> sound;  // by the source's stream index
  std::vector<std::string> notes;
};

// container decides the format and appears in messages, while path is what is actually opened. The
// two may differ, so a file can be written under a name whose extension says nothing about its
// format.
OutputFile::Impl::Impl(const std::string& path, const std::string& container,
                       const VideoEncoding& encoding, bool alpha, const InputFile& source,
                       bool withSound, int threads, const PartContainer& part)
    : name(container) {
  const AVOutputFormat* guessed = nullptr;
  if (container == StandardOutput) {
    guessed = av_guess_format("yuv4mpegpipe", nullptr, nullptr);
  } else if (IsDevice(container)) {
    avdevice_register_all();
    guessed = av_guess_format("video4linux2", nullptr, nullptr);
  } else {
    guessed = av_guess_format(nullptr, container.c_str(), nullptr);
  }
  if (!guessed) throw MediaError(Writing, "No se reconoce el formato de salida de «" + name + "».");
  AVFormatContext* created = nullptr;
  Check(avformat_alloc_output_context2(&created, guessed, nullptr, path.c_str()), Writing,
        "No se puede preparar", name);
  format.reset(created);
  // Pictures numbered as the options count frames, from 0.
  if (IsPictureSequence(container)) av_opt_set_int(format->priv_data, "start_number", 0, 0);

  const SourceStreams streams = StreamsOf(source);
  OpenVideo(encoding, alpha, streams, source.FrameSize(), threads);
  // Sized even when sound is not wanted, so that WriteSound can look up any source stream and find
  // it left out.
  sound.resize(streams.format.nb_streams);
  if (withSound) OpenSound(streams.format);
  // The muxer adds this to each packet as it writes it, so the times handled here, lastPts
  // included, stay unshifted.
  format->output_ts_offset = part.shift;
  // With flags at 0 a repeated tag replaces the earlier value.
  for (const auto& [tag, value] : part.tags) {
    Check(av_dict_set(&format->metadata, tag.c_str(), value.c_str(), 0), Writing,
          "No se puede preparar", name);
  }

  // Muxers with this flag, such as those for picture sequences and devices, open their outputs
  // themselves; Finish makes the same test before closing.
  if (!(format->oformat->flags & AVFMT_NOFILE)) {
    Check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), Writing, "No se puede escribir",
          name);
  }
  // The index at the front, so that a file can start playing while it downloads.
  Dictionary muxing(IsQuickTime(*format->oformat) ? CodecOptions{{"movflags", "+faststart"}}
                                                  : CodecOptions{});
  // The muxer may replace the streams' time bases here, which is why Write reads them afresh for
  // each packet.
  Check(avformat_write_header(format.get(), muxing.Address()), Writing, "No se puede escribir",
        name);
}

void OutputFile::Impl::OpenVideo(const VideoEncoding& encoding, bool alpha,
                                 const SourceStreams& source, cv::Size size, int threads) {
  const SourceVideo described = Describe(source, size);
  const OutputParameters chosen = ChooseOutputParameters(
      described, {format->oformat->name, encoding.encoder, encoding.pixelFormat, alpha});
  const AVCodec* codec = avcodec_find_encoder_by_name(encoding.encoder.c_str());
  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  encoder.reset(avcodec_alloc_context3(codec));
  if (!stream || !encoder) throw std::bad_alloc();
  videoStream = stream->index;
  notes = chosen.notes;

  const AVStream& input = source.video;
  const AVCodecContext& decoder = source.decoder;
  sourceTimeBase = input.time_base;
  encoder->width = size.width;
  encoder->height = size.height;
  encoder->pix_fmt = av_get_pix_fmt(chosen.pixelFormat.c_str());
  encoder->framerate = AVRational{described.frameRate.num, described.frameRate.den};
  encoder->time_base = AVRational{chosen.timeBase.num, chosen.timeBase.den};
  // Differing widths mean the frames were turned, and the stored pixel ratio would then apply to
  // the wrong axes, so it stays unset.
  if (size.width == input.codecpar->width) {
    encoder->sample_aspect_ratio = input.codecpar->sample_aspect_ratio;
  }
  if (chosen.tagsColour) {
    encoder->color_range = chosen.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The matrix is copied from the source only when the chosen parameters keep it; ScaleFromBgr
    // and Layout later read the value left here.
    encoder->colorspace = chosen.keepsMatrix ? decoder.colorspace : AVCOL_SPC_UNSPECIFIED;
    encoder->color_primaries = decoder.color_primaries;
    encoder->color_trc = decoder.color_trc;
  }
  encoder->thread_count = threads;
  // Such containers keep the codec's headers once, at the front, instead of in the packets. The
  // encoder has to know before it opens.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  CodecOptions opening = encoding.options;
  if (encoding.encoder == "libx265") opening.emplace_back("x265-params", X265Parameters());
  Dictionary options(opening);
  Check(avcodec_open2(encoder.get(), codec, options.Address()), Writing,
        "No se puede abrir el codificador " + encoding.encoder + " para", name);
  // This must follow the opening, since the encoder's header data exists only from then on.
  Check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), Writing,
        "No se puede preparar", name);
  // Apple's players take H.265 in MP4 and QuickTime only under this tag.
  if (codec->id == AV_CODEC_ID_HEVC && IsQuickTime(*format->oformat)) {
    stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  }
  stream->time_base = encoder->time_base;
  stream->avg_frame_rate = encoder->framerate;

  picture->format = encoder->pix_fmt;
  picture->width = size.width;
  picture->height = size.height;
  Check(av_frame_get_buffer(picture.get(), 0), Writing, "No se puede preparar", name);
  // WithoutJpegRange may change this, as in Describe, so the scaler takes its range from the
  // variable after that call and not from the encoder.
  bool fullRange = encoder->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat target = WithoutJpegRange(encoder->pix_fmt, fullRange);
  frameSize = size;
  frameType = alpha ? CV_8UC4 : CV_8UC3;
  scale = ScaleFromBgr(size, alpha, target, encoder->colorspace, fullRange);
  if (!scale) {
    throw MediaError(Writing,
                     "No se puede convertir a " + chosen.pixelFormat + " para «" + name + "».");
  }
}

// Gives each sound stream of the source its own output stream, copied where the container takes
// the codec and otherwise transcoded to the container's default one. With neither possible, the
// stream is skipped with a note and the video goes on without it.
void OutputFile::Impl::OpenSound(const AVFormatContext& input) {
  for (unsigned index = 0; index < input.nb_streams; ++index) {
    const AVStream& stream = *input.streams[index];
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodecID usual = format->oformat->audio_codec;
    const bool copies = CopiesSound(*format->oformat, stream.codecpar->codec_id);
    const AVCodec* codec = copies ? nullptr : avcodec_find_encoder(usual);
    if (!copies && (usual == AV_CODEC_ID_NONE || !codec)) {
      notes.push_back("sin sonido: este formato no lo admite");
      continue;
    }
    AVStream* output = avformat_new_stream(format.get(), nullptr);
    if (!output) throw std::bad_alloc();
    SoundRoute& route = sound[index];
    route.output = output->index;
    route.inputTimeBase = stream.time_base;
    if (copies) {
      Check(avcodec_parameters_copy(output->codecpar, stream.codecpar), Writing,
            "No se puede copiar el sonido en", name);
      // The tag belongs to the source's container and may mean nothing in this one; 0 lets the
      // muxer choose its own.
      output->codecpar->codec_tag = 0;
      output->time_base = stream.time_base;
      continue;
    }
    route.transcoder = std::make_unique<AudioTranscoder>(
        stream, *codec, *output, format->oformat->flags & AVFMT_GLOBALHEADER, name);
    notes.push_back(std::string("sonido recodificado a ") + codec->name +
                    " (el formato no admite " + avcodec_get_name(stream.codecpar->codec_id) + ")");
  }
}

// Sends one frame, or null to drain the encoder, then writes every packet that is ready. A frame
// may give none, because the encoder is holding it for reordering, or several. EAGAIN means it
// wants more input, and EOF that draining is over.
void OutputFile::Impl::Encode(const AVFrame* frame) {
  Check(avcodec_send_frame(encoder.get(), frame), Writing, "No se puede codificar", name);
  for (;;) {
    const int received = avcodec_receive_packet(encoder.get(), packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, Writing, "No se puede codificar", name);
    Write(*packet, encoder->time_base, videoStream);
  }
}

void OutputFile::Impl::Write(AVPacket& written, AVRational timeBase, int stream) {
  // For example, time 3 in units of 1/30 s becomes 1536 in a stream counting 1/15360 s.
  av_packet_rescale_ts(&written, timeBase, format->streams[stream]->time_base);
  written.stream_index = stream;
  // A copied packet still carries its byte position in the source file; -1 marks it as unknown
  // here.
  written.pos = -1;
  // The muxer takes the packet's data over and leaves it blank.
  Check(av_interleaved_write_frame(format.get(), &written), Writing, "No se puede escribir", name);
}

AudioTranscoder::Sink OutputFile::Impl::SoundSink(int stream) {
  // The sink holds a plain pointer to this Impl and must not outlive it.
  return [this, stream](AVPacket& encoded, const AVRational& timeBase) {
    Write(encoded, timeBase, stream);
  };
}

OutputFile::OutputFile(const std::string& path, const std::string& container,
                       const VideoEncoding& encoding, bool alpha, const InputFile& source,
                       bool sound, int threads, const PartContainer& part)
    : impl_(
          std::make_unique<Impl>(path, container, encoding, alpha, source, sound, threads, part)) {}

// Defined here because unique_ptr needs the complete Impl to delete it. Finish is not called from
// here.
OutputFile::~OutputFile() = default;

// The notes are gathered during construction, so they can be read before the first frame is
// written.
const std::vector<std::string>& OutputFile::Notes() const {
  return impl_->notes;
}

void OutputFile::Impl::FreshPicture() {
  // The encoder may still hold the last picture (frame threads, reordering): a new buffer costs
  // less than av_frame_make_writable's copy of pixels about to be overwritten.
  if (av_frame_is_writable(picture.get())) return;
  const AVPixelFormat pixelFormat = encoder->pix_fmt;
  // This lets go of our reference alone, so a buffer the encoder still holds lives on. It also
  // clears the format and size, which have to be set again before a new buffer can be allocated.
  av_frame_unref(picture.get());
  picture->format = pixelFormat;
  picture->width = frameSize.width;
  picture->height = frameSize.height;
  Check(av_frame_get_buffer(picture.get(), 0), Writing, "No se puede escribir", name);
}

// An image shaped here has the padding swscale needs, which spares ScaleInto its staging copy.
void OutputFile::ShapeFrame(cv::Mat& image) const {
  ShapePadded(image, impl_->frameSize, impl_->frameType);
}

std::optional<YuvLayout> OutputFile::Layout() const {
  const AVCodecContext& encoder = *impl_->encoder;
  // Frames with alpha arrive as BGRA images, so no plane layout is offered for them.
  if (impl_->frameType != CV_8UC3) return std::nullopt;
  return LayoutOf(encoder.pix_fmt, encoder.color_range, encoder.colorspace);
}

void OutputFile::WriteFrame(const VideoFrame& frame) {
  Impl& state = *impl_;
  state.FreshPicture();
  if (frame.planes.Empty()) {
    CV_Assert(frame.image.size() == state.frameSize && frame.image.type() == state.frameType);
    ScaleInto(*state.scale, frame.image, state.staging, *state.picture);
  } else {
    CopyPlanes(frame.planes, *state.picture);
  }
  int64_t pts = av_rescale_q(frame.timestamp, state.sourceTimeBase, state.encoder->time_base);
  // Two source times can round to one encoder tick, and encoders need increasing times. With
  // milliseconds going to 1/30 s, 33 and 40 both give 1, so the second becomes 2; a frame at 67,
  // which also gives 2, then moves to 3.
  if (state.lastPts != AV_NOPTS_VALUE && pts <= state.lastPts) pts = state.lastPts + 1;
  state.lastPts = pts;
  state.picture->pts = pts;
  state.Encode(state.picture.get());
}

void OutputFile::WriteSound(PacketPtr packet) {
  Impl& state = *impl_;
  // A packet from a stream that was not there at construction has no route and is dropped.
  if (packet->stream_index < 0 || packet->stream_index >= static_cast<int>(state.sound.size())) {
    return;
  }
  Impl::SoundRoute& route = state.sound[packet->stream_index];
  if (route.output < 0) return;
  if (!route.transcoder) {
    state.Write(*packet, route.inputTimeBase, route.output);
    return;
  }
  route.transcoder->Transcode(packet.get(), state.SoundSink(route.output));
}

void OutputFile::Finish() {
  Impl& state = *impl_;
  // Encoders go first, because the packets they still hold must reach the muxer before the
  // trailer. The video encoder accepts no frames after this.
  state.Encode(nullptr);
  for (Impl::SoundRoute& route : state.sound) {
    if (route.transcoder) route.transcoder->Transcode(nullptr, state.SoundSink(route.output));
  }
  Check(av_write_trailer(state.format.get()), Writing, "No se puede terminar", state.name);
  if (!(state.format->oformat->flags & AVFMT_NOFILE)) {
    // Closing flushes the last buffered bytes, so a write that fails this late, on a full disk for
    // instance, is still reported.
    Check(avio_closep(&state.format->pb), Writing, "No se puede terminar", state.name);
  }
}
