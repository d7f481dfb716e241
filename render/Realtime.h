#pragma once
// A file read as a camera would deliver it: each frame no sooner than its time in the file, counted
// from when the first one was read, and a frame that could only come late not at all.

#include <chrono>

#include "render/media/InputFile.h"

class RealtimeSource final : public FrameSource {
 public:
  explicit RealtimeSource(InputFile& file) : file_(file) {}

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override;
  // Frames passed over because reading them fell more than a frame behind their time.
  int64_t Late() const { return late_; }

 private:
  InputFile& file_;
  bool started_ = false;
  int64_t firstTimestamp_ = 0;
  int64_t late_ = 0;
  std::chrono::steady_clock::time_point start_;
};
