#pragma once
// Sound that the output container cannot carry as it is: decoded, resampled to what the
// container's usual encoder takes, and encoded again.

#include <functional>
#include <string>

#include "render/media/Owners.h"

class AudioTranscoder {
 public:
  // Receives each encoded packet with the time base of its timestamps.
  using Sink = std::function<void(AVPacket& packet, AVRational timeBase)>;

  // Opens a decoder for input and the encoder, and sets up output's codec parameters.
  // Throws MediaError naming path.
  AudioTranscoder(const AVStream& input, const AVCodec& encoder, AVStream& output,
                  bool globalHeader, const std::string& path);

  // A packet of the input stream; null at the end, to flush everything still held.
  void Transcode(const AVPacket* packet, const Sink& sink);

 private:
  void Resample(const AVFrame* decoded, const Sink& sink);
  void EncodeFromQueue(bool all, const Sink& sink);
  void Encode(const AVFrame* frame, const Sink& sink);

  std::string path_;
  CodecContextPtr decoder_;
  CodecContextPtr encoder_;
  ResamplePtr resample_;
  AudioFifoPtr queue_;
  FramePtr decoded_ = AllocateFrame();
  FramePtr encoded_ = AllocateFrame();
  PacketPtr packet_ = AllocatePacket();
  int64_t nextPts_ = AV_NOPTS_VALUE;  // in samples of the encoder's rate
};
