#pragma once
// A video file opened for reading: its video stream decoded into upright BGR frames, and the
// packets of its sound streams handed on untouched.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "render/media/FrameStream.h"
#include "render/media/Owners.h"

class InputFile final : public FrameSource {
 public:
  // Throws MediaError when the file cannot be opened or has no video stream it can decode.
  // threads: the decoder's; 0 lets FFmpeg choose.
  explicit InputFile(std::string path, int threads = 0);
  // Camera number index through video4linux2, in Motion JPEG where it offers it (the rate holds
  // at large sizes); size ("1280x720") and rate ("30") empty for the camera's own.
  static std::unique_ptr<InputFile> OpenCamera(int index, const std::string& size,
                                               const std::string& rate, int threads);

  const std::string& Path() const { return path_; }
  // Seconds in one unit of the frames' timestamps.
  double SecondsPerTick() const { return av_q2d(VideoStream().time_base); }
  // Frames a second, as the stream declares or FFmpeg guesses; 0 when unknown.
  double FrameRate() const;
  // The size of the frames Read gives: the stream's, turned as players show it.
  cv::Size FrameSize() const;

  // Reads the video stream's packets to the end without decoding them: a cheap frame count.
  // The file is used up afterwards.
  int64_t CountFrames();
  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound = nullptr) override;
  // Passes over the next frame, decoding it only when later frames depend on it; false at the
  // end.
  bool Skip();
  // Frames that came out of the decoder marked as damaged so far. Frames that did not come out at
  // all show as fewer frames than the count or the container declares.
  int64_t CorruptFrames() const { return corrupt_; }
  // The frame count the container declares; 0 when it does not say.
  int64_t DeclaredFrames() const { return VideoStream().nb_frames; }

  // For the output that copies this file's streams.
  const AVFormatContext& Format() const { return *format_; }
  const AVStream& VideoStream() const { return *format_->streams[videoIndex_]; }
  const AVCodecContext& Decoder() const { return *decoder_; }

 private:
  using Options = std::vector<std::pair<std::string, std::string>>;
  InputFile(std::string path, int threads, const AVInputFormat* device, const Options& options);
  bool Decode(std::vector<PacketPtr>* sound);
  void Convert(VideoFrame& frame);
  int64_t NextTimestamp();

  std::string path_;
  InputFormatPtr format_;
  CodecContextPtr decoder_;
  int videoIndex_ = -1;
  int quarterTurns_ = 0;    // clockwise, to show the frames upright
  bool intraOnly_ = false;  // every frame decodes on its own
  FramePtr decoded_ = AllocateFrame();
  PacketPtr packet_ = AllocatePacket();
  ScalePtr scale_;
  cv::Mat turned_;  // as stored, for a stream shown turned
  bool draining_ = false;
  int64_t corrupt_ = 0;
  int64_t lastTimestamp_ = 0;
  bool started_ = false;
};
