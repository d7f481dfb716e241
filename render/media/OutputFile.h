#pragma once
// A video file being written: keyed frames encoded into its video stream, and the input's sound
// streams copied untouched where the container takes them, else encoded again.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "render/media/AudioTranscoder.h"
#include "render/media/Formats.h"
#include "render/media/InputFile.h"
#include "render/media/Owners.h"

class OutputFile final : public FrameSink {
 public:
  // Writes to path in the container that container's name calls for (the final name, whose
  // extension chooses it; messages name it too). Frames are 8-bit BGR, or BGRA with alpha. The
  // size, rate, times and colour tags follow source; its sound streams come along with sound.
  // threads: the video encoder's; 0 lets FFmpeg choose. Throws MediaError.
  OutputFile(const std::string& path, const std::string& container, const VideoEncoding& encoding,
             bool alpha, const InputFile& source, bool sound, int threads = 0);

  void WriteFrame(const cv::Mat& image, int64_t timestamp) override;
  void ShapeFrame(cv::Mat& image) const override;
  // A packet of a sound stream that was left out is dropped.
  void WriteSound(PacketPtr packet) override;
  void Finish() override;

  // What the user should know about the result (sound encoded again or left out, no alpha).
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  struct SoundRoute {
    int output = -1;  // stream index in the output; -1 when left out
    AVRational inputTimeBase{0, 1};
    std::unique_ptr<AudioTranscoder> transcoder;  // null when copied
  };

  void OpenVideo(const VideoEncoding& encoding, bool alpha, const InputFile& source, int threads);
  void OpenSound(const InputFile& source);
  void Encode(const AVFrame* frame);
  void Write(AVPacket& packet, AVRational timeBase, int stream);

  std::string name_;  // for messages
  OutputFormatPtr format_;
  CodecContextPtr encoder_;
  int videoStream_ = -1;
  AVRational sourceTimeBase_{0, 1};
  int64_t lastPts_ = AV_NOPTS_VALUE;
  ScalePtr scale_;
  cv::Size frameSize_;
  int frameType_ = CV_8UC3;
  cv::Mat staging_;  // a padded copy of a frame given unpadded
  FramePtr picture_ = AllocateFrame();
  PacketPtr packet_ = AllocatePacket();
  std::vector<SoundRoute> sound_;  // by the source's stream index
  std::vector<std::string> notes_;
};
