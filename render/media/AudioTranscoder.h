#pragma once
// Sound that the output container cannot carry as it is: decoded, resampled to what the
// container's usual encoder takes, and encoded again.

#include <functional>
#include <memory>
#include <string>

struct AVCodec;
struct AVPacket;
struct AVRational;
struct AVStream;

class AudioTranscoder {
 public:
  // Receives each encoded packet with the time base of its timestamps.
  using Sink = std::function<void(AVPacket& packet, const AVRational& timeBase)>;

  // Opens a decoder for input and the encoder, and sets up output's codec parameters.
  // Throws MediaError naming path.
  AudioTranscoder(const AVStream& input, const AVCodec& encoder, AVStream& output,
                  bool globalHeader, const std::string& path);
  ~AudioTranscoder();

  // A packet of the input stream; null at the end, to flush everything still held.
  void Transcode(const AVPacket* packet, const Sink& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
