#pragma once
// A file read as a camera would deliver it: each frame no sooner than its time in the file, counted
// from when the first one was read.

#include <chrono>

#include "media/InputFile.h"

class RealtimeSource final : public FrameSource {
 public:
  explicit RealtimeSource(InputFile& file) : file_(file) {}

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override;

 private:
  InputFile& file_;
  bool started_ = false;
  int64_t firstTimestamp_ = 0;
  std::chrono::steady_clock::time_point start_;
};
