#pragma once
// Times in a video as ffmpeg's own options take them (12.5, MM:SS, HH:MM:SS.ms), and a source cut
// to the frames and sound between two of them, or to a run of its frames.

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

// Frames first to last of a file (counted from 0, both included) with the timestamps they have in
// the whole file, and the sound packets that start from the first one's time (from the file's
// start for frame 0) to the next frame's (to the file's end after the last frame): runs of frames
// that follow one another carry every packet once, with no gap and no overlap.
class FrameWindow final : public FrameSource {
 public:
  // passing is called before each frame passed over, and may throw to stop a long way to first.
  // The lead frames before first are given by ReadLead, the rest passed over.
  FrameWindow(InputFile& file, int64_t first, int64_t last, std::function<void()> passing,
              int64_t lead = 0);
  // The next of the lead frames, which a key that reads the frames before one keys first; false
  // once they are all given. Their sound is before the window: sound says whether it is kept for
  // Read to sort.
  bool ReadLead(VideoFrame& frame, bool sound);
  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override;

 private:
  // Frames passed over up to frame until; false if the file ends first.
  bool PassTo(int64_t until, std::vector<PacketPtr>* sound);
  // The sound of a frame before the window at timestamp, met with it.
  void Early(std::vector<PacketPtr>& met, int64_t timestamp);
  // Moves the packets of met that start within [from, until) (video ticks; none: open) to kept,
  // and those from until on to after when it is given; drops the rest.
  void Keep(std::vector<PacketPtr>& met, std::vector<PacketPtr>& kept, std::optional<int64_t> from,
            std::optional<int64_t> until, std::vector<PacketPtr>* after = nullptr) const;
  // After the last frame: the next one's time ends the sound, and packets a little late still
  // come.
  void FinishSound(std::vector<PacketPtr>* sound);

  InputFile& file_;
  int64_t first_;
  int64_t last_;
  std::function<void()> passing_;
  int64_t lead_;
  int64_t next_ = 0;  // the index of the frame the file gives next
  std::optional<int64_t> start_;
  std::vector<PacketPtr> early_;  // sound met before the first frame, waiting for its time
  std::vector<PacketPtr> held_;   // sound that starts after the last frame given
  bool ended_ = false;
};
