#pragma once
// Decoded frames with their times, and the two ends that the render's pipeline moves them
// between.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "render/media/Packet.h"

struct VideoFrame {
  cv::Mat image;      // 8-bit BGR, turned as players show it
  int64_t timestamp;  // presentation time in the source's video time base, always increasing
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame into frame (whose image is reused when it fits); false at the end. Sound
  // packets met on the way are added to sound when it is given, and dropped otherwise.
  virtual bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) = 0;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // image: 8-bit BGR, or BGRA when the output carries alpha; timestamp as the source gave it.
  virtual void WriteFrame(const cv::Mat& image, int64_t timestamp) = 0;
  // Makes image a buffer that WriteFrame takes without a copy, keeping it when it is one already.
  // Called from another thread than the writing one while frames are written.
  virtual void ShapeFrame(cv::Mat& image) const = 0;
  // A packet of the source's sound, written in order with the frames around it.
  virtual void WriteSound(PacketPtr packet) = 0;
  // Everything has been written: flush and complete the output.
  virtual void Finish() = 0;
};
