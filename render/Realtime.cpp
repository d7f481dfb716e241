#include "render/Realtime.h"

RealtimeSource::TimePoint RealtimeSource::Due(int64_t timestamp) const {
  const std::chrono::duration<double> due((timestamp - firstTimestamp_) * secondsPerTick_);
  return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due);
}

bool RealtimeSource::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  // The sound of a dropped frame stays in sound, for the frame delivered after it.
  for (;;) {
    if (!source_.Read(frame, sound)) return false;
    if (!started_) {
      started_ = true;
      firstTimestamp_ = previousTimestamp_ = frame.timestamp;
      start_ = clock_.now();
      return true;
    }
    // The next frame is taken to follow as this one followed the one before.
    const int64_t next = 2 * frame.timestamp - previousTimestamp_;
    previousTimestamp_ = frame.timestamp;
    if (clock_.now() < Due(next)) break;
    ++late_;
  }
  clock_.sleepUntil(Due(frame.timestamp));
  return true;
}
