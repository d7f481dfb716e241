#pragma once
// Times in a video as ffmpeg's own options take them (12.5, MM:SS, HH:MM:SS.ms), and a source cut
// to the frames and sound between two of them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/media/FrameStream.h"

class InputFile;

// Seconds from a video's start; nullopt for text that is no duration ffmpeg takes, or negative.
std::optional<double> ParseSeconds(const std::string& text);

// The frames of a file from start to end seconds after its first frame (end left out), the
// file's sound packets between the same times, and all their timestamps moved so that the
// start is 0. Frames before the start are read and passed over: exact, and no seek to trust.
class TimeWindow final : public FrameSource {
 public:
  // frames: the file itself, or a source that reads it (as --realtime's pacing does). passing is
  // called before each frame passed over, and may throw to stop a long way to the start.
  TimeWindow(FrameSource& frames, const InputFile& file, double start, std::optional<double> end,
             std::function<void()> passing);
  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override;

 private:
  void PassSound(std::vector<PacketPtr>& met, std::vector<PacketPtr>* sound) const;

  FrameSource& frames_;
  const InputFile& file_;
  double start_;
  std::optional<double> end_;
  std::function<void()> passing_;
  // In the video's time base, from the first frame read.
  std::optional<int64_t> startTicks_;
  std::optional<int64_t> endTicks_;
};
