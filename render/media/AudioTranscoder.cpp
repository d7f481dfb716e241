/*
 * Turns packets of one sound stream into packets of another codec. Each call to Transcode pushes
 * data through a chain: the decoder yields frames, the resampler converts them to the encoder's
 * format and rate, a queue gathers the samples, and the encoder takes them in frames of the size
 * it wants. The queue exists because decoded and encoded frame sizes seldom agree. Every stage may
 * hold samples back, so a last call with a null packet has to empty them in that same order.
 * Output timestamps are counted in samples rather than copied from the input.
 */
#include "render/media/AudioTranscoder.h"

#include <algorithm>
#include <cstdlib>

#include "render/media/Codecs.h"
#include "render/media/FFmpegError.h"
#include "render/media/Owners.h"

namespace {

constexpr auto Writing = MediaError::Side::Writing;
// For encoders that take any number of samples a frame.
constexpr int SamplesPerFrame = 1024;

// The encoder's rate closest to the input's (the input's when the encoder takes any).
int ClosestRate(const AVCodec& encoder, int rate) {
  // The list of rates ends with a 0, which stops the loop below. With 48000, 44100 and 32000 on
  // offer, an input at 40000 gets 44100: it is 4100 away, the others 8000. On a tie the rate
  // listed first stays.
  if (!encoder.supported_samplerates) return rate;
  int best = encoder.supported_samplerates[0];
  for (const int* candidate = encoder.supported_samplerates; *candidate; ++candidate) {
    if (std::abs(*candidate - rate) < std::abs(best - rate)) best = *candidate;
  }
  return best;
}

}  // namespace

struct AudioTranscoder::Impl {
  Impl(const AVStream& input, const AVCodec& encoder, AVStream& output, bool globalHeader,
       const std::string& path);
  void Resample(const AVFrame* decoded, const Sink& sink);
  void EncodeFromQueue(bool all, const Sink& sink);
  void Encode(const AVFrame* frame, const Sink& sink);

  std::string path_;
  CodecContextPtr decoder_;
  CodecContextPtr encoder_;
  ResamplePtr resample_;
  AudioFifoPtr queue_;
  // The two frames and the packet are reused for the whole stream, so each is unreferenced before
  // or after every use.
  FramePtr decoded_ = AllocateFrame();
  FramePtr encoded_ = AllocateFrame();
  PacketPtr packet_ = AllocatePacket();
  int64_t nextPts_ = AV_NOPTS_VALUE;  // in samples of the encoder's rate
};

AudioTranscoder::AudioTranscoder(const AVStream& input, const AVCodec& encoder, AVStream& output,
                                 bool globalHeader, const std::string& path)
    : impl_(std::make_unique<Impl>(input, encoder, output, globalHeader, path)) {}

// Defined here, where Impl is a complete type, because unique_ptr must be able to delete it.
AudioTranscoder::~AudioTranscoder() = default;

AudioTranscoder::Impl::Impl(const AVStream& input, const AVCodec& encoder, AVStream& output,
                            bool globalHeader, const std::string& path)
    : path_(path) {
  const AVCodec* decoder = avcodec_find_decoder(input.codecpar->codec_id);
  if (!decoder)
    throw MediaError(Writing, "No hay un decodificador para el sonido de «" + path + "».");
  decoder_ = OpenDecoder(
      input, *decoder, {},
      {Writing, "No se puede preparar el sonido de", "No se puede decodificar el sonido para"},
      path);
  encoder_.reset(avcodec_alloc_context3(&encoder));
  if (!encoder_) throw std::bad_alloc();

  // The first format listed is taken whatever the input's is, since the resampler converts anyway.
  encoder_->sample_fmt = encoder.sample_fmts ? encoder.sample_fmts[0] : decoder_->sample_fmt;
  encoder_->sample_rate = ClosestRate(encoder, decoder_->sample_rate);
  // Sound whose file names no layout (raw PCM often) is taken as the usual one for its channels,
  // which encoders require.
  if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    // Read before the uninit, which clears the layout and its channel count with it.
    const int channels = decoder_->ch_layout.nb_channels;
    av_channel_layout_uninit(&decoder_->ch_layout);
    av_channel_layout_default(&decoder_->ch_layout, channels);
  }
  Check(av_channel_layout_copy(&encoder_->ch_layout, &decoder_->ch_layout), Writing,
        "No se puede preparar el sonido de", path);
  // One tick is one sample, which is why nextPts_ can advance by sample counts.
  encoder_->time_base = AVRational{1, encoder_->sample_rate};
  // The codec's setup data then goes in the container's header instead of the packets. The flag
  // counts only if set before the encoder opens.
  if (globalHeader) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(encoder_.get(), &encoder, nullptr), Writing,
        "No se puede codificar el sonido para", path);
  // Copied after opening, because that is when the encoder fills in its setup data and frame size.
  Check(avcodec_parameters_from_context(output.codecpar, encoder_.get()), Writing,
        "No se puede preparar el sonido de", path);
  output.time_base = encoder_->time_base;

  SwrContext* resample = nullptr;
  Check(swr_alloc_set_opts2(&resample, &encoder_->ch_layout, encoder_->sample_fmt,
                            encoder_->sample_rate, &decoder_->ch_layout, decoder_->sample_fmt,
                            decoder_->sample_rate, 0, nullptr),
        Writing, "No se puede convertir el sonido para", path);
  resample_.reset(resample);
  Check(swr_init(resample_.get()), Writing, "No se puede convertir el sonido para", path);
  // Room for one sample is just a start: the queue grows when it is written to.
  queue_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, 1));
  if (!queue_) throw std::bad_alloc();
}

void AudioTranscoder::Transcode(const AVPacket* packet, const Sink& sink) {
  Impl& state = *impl_;
  // A damaged sound packet is left out rather than ending the output.
  if (avcodec_send_packet(state.decoder_.get(), packet) < 0 && packet) return;
  // One packet may give no frame or several, so the decoder is read until it has nothing more to
  // give.
  while (avcodec_receive_frame(state.decoder_.get(), state.decoded_.get()) == 0) {
    state.Resample(state.decoded_.get(), sink);
    av_frame_unref(state.decoded_.get());
  }
  // At the end, the resampler's tail goes into the queue first, then the queue's remainder goes
  // out as a short frame, and last the null frame drains the encoder. After that the encoder
  // accepts no more sound, so this happens once.
  if (!packet) {
    state.Resample(nullptr, sink);
    state.EncodeFromQueue(true, sink);
    state.Encode(nullptr, sink);
  }
}

void AudioTranscoder::Impl::Resample(const AVFrame* decoded, const Sink& sink) {
  // Set once, by the first call. A first frame at 4800 in units of 1/48000 starts a 44100 Hz
  // output at 4410, so sound that begins late stays late. Later frames' timestamps are not looked
  // at.
  if (nextPts_ == AV_NOPTS_VALUE) {
    nextPts_ = decoded && decoded->pts != AV_NOPTS_VALUE
                   ? av_rescale_q(decoded->pts, decoder_->pkt_timebase, encoder_->time_base)
                   : 0;
  }
  // An upper bound that includes samples the resampler still holds from earlier calls, so a flush
  // with nothing held has no room to ask for and ends here.
  const int room = swr_get_out_samples(resample_.get(), decoded ? decoded->nb_samples : 0);
  if (room <= 0) return;
  uint8_t** converted = nullptr;
  Check(av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels,
                                           room, encoder_->sample_fmt, 0),
        Writing, "No se puede convertir el sonido para", path_);
  // A null input with a count of 0 makes the resampler give up what it holds.
  const int samples =
      swr_convert(resample_.get(), converted, room,
                  decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr,
                  decoded ? decoded->nb_samples : 0);
  // Carries the error of either the conversion or the write, so that both buffers are freed before
  // Check can throw.
  const int queued =
      samples > 0 ? av_audio_fifo_write(queue_.get(), reinterpret_cast<void**>(converted), samples)
                  : samples;
  // The first pointer owns the samples of all planes and the array is a separate allocation, so
  // the samples go first.
  av_freep(&converted[0]);
  av_freep(&converted);
  Check(queued, Writing, "No se puede convertir el sonido para", path_);
  EncodeFromQueue(false, sink);
}

// With 2500 samples queued and a frame size of 1024, two frames go out and 452 samples wait for
// the next call; when all is true they go out as a last, shorter frame.
void AudioTranscoder::Impl::EncodeFromQueue(bool all, const Sink& sink) {
  const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : SamplesPerFrame;
  while (av_audio_fifo_size(queue_.get()) >= frameSize ||
         (all && av_audio_fifo_size(queue_.get()) > 0)) {
    const int samples = std::min(frameSize, av_audio_fifo_size(queue_.get()));
    // The encoder may still hold a reference to the previous buffer, so each round lets go of it
    // and gets a new one. Unreferencing also clears the fields, which must be set again before the
    // buffer is allocated from them.
    av_frame_unref(encoded_.get());
    encoded_->nb_samples = samples;
    encoded_->format = encoder_->sample_fmt;
    encoded_->sample_rate = encoder_->sample_rate;
    Check(av_channel_layout_copy(&encoded_->ch_layout, &encoder_->ch_layout), Writing,
          "No se puede codificar el sonido para", path_);
    Check(av_frame_get_buffer(encoded_.get(), 0), Writing, "No se puede codificar el sonido para",
          path_);
    av_audio_fifo_read(queue_.get(), reinterpret_cast<void**>(encoded_->data), samples);
    encoded_->pts = nextPts_;
    nextPts_ += samples;
    Encode(encoded_.get(), sink);
  }
}

// A null frame tells the encoder to hand over what it has delayed.
void AudioTranscoder::Impl::Encode(const AVFrame* frame, const Sink& sink) {
  Check(avcodec_send_frame(encoder_.get(), frame), Writing, "No se puede codificar el sonido para",
        path_);
  while (avcodec_receive_packet(encoder_.get(), packet_.get()) == 0) {
    sink(*packet_, encoder_->time_base);
    // The packet is reused, so the sink must take or copy what it needs before it returns.
    av_packet_unref(packet_.get());
  }
}
