#pragma once
// Decoded frames with their times, and the two ends that the render's pipeline moves them
// between.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/YuvImage.h"
#include "render/media/Packet.h"

struct VideoFrame {
  cv::Mat image;      // 8-bit BGR, turned as players show it
  YuvImage planes;    // the same frame in the source's planes, when asked for and they match
  int64_t timestamp;  // presentation time in the source's video time base, always increasing
};

// A planar 8-bit YUV format: how its chroma is halved and which colours its numbers mean. A
// source and an output of one layout can pass frames' planes between them untouched.
struct YuvLayout {
  bool halvedAcross = false;
  bool halvedDown = false;
  bool fullRange = false;
  int matrix = 0;  // FFmpeg's colour space, the unnamed one resolved to what it is read as

  bool operator==(const YuvLayout& other) const {
    return halvedAcross == other.halvedAcross && halvedDown == other.halvedDown &&
           fullRange == other.fullRange && matrix == other.matrix;
  }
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
  // The frame's planes when it has them, in the sink's layout; else its image, 8-bit BGR, or BGRA
  // when the output carries alpha. The timestamp as the source gave it.
  virtual void WriteFrame(const VideoFrame& frame) = 0;
  // A packet of the source's sound, written in order with the frames around it.
  virtual void WriteSound(PacketPtr packet) = 0;
  // Everything has been written: flush and complete the output.
  virtual void Finish() = 0;
};
