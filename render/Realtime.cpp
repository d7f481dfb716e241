#include "render/Realtime.h"

#include <thread>

bool RealtimeSource::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  if (!file_.Read(frame, sound)) return false;
  if (!started_) {
    started_ = true;
    firstTimestamp_ = frame.timestamp;
    start_ = std::chrono::steady_clock::now();
    return true;
  }
  const std::chrono::duration<double> due((frame.timestamp - firstTimestamp_) *
                                          file_.SecondsPerTick());
  std::this_thread::sleep_until(start_ + std::chrono::duration_cast<std::chrono::nanoseconds>(due));
  return true;
}
