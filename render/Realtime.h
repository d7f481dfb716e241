#pragma once
// A file read as a camera would deliver it: each frame no sooner than its time in the file, counted
// from when the first one was read. A camera does not wait for its reader: a frame that could only
// be delivered once the next one is due is dropped (its sound kept) and counted, so that a slow
// reader loses frames instead of falling behind.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "render/media/FrameStream.h"

// The time a RealtimeSource keeps: the steady clock, or a test's that moves only when told.
struct RealtimeClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now = std::chrono::steady_clock::now;
  std::function<void(TimePoint)> sleepUntil = [](TimePoint until) {
    std::this_thread::sleep_until(until);
  };
};

class RealtimeSource final : public FrameSource {
 public:
  using TimePoint = RealtimeClock::TimePoint;

  // secondsPerTick: of the source's timestamps.
  RealtimeSource(FrameSource& source, double secondsPerTick, RealtimeClock clock = {})
      : source_(source), secondsPerTick_(secondsPerTick), clock_(std::move(clock)) {}

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override;
  // Frames dropped because they could only come once the next one was due; safe to ask from
  // another thread while it reads.
  int64_t Late() const { return late_; }

 private:
  // When the frame of this timestamp is due.
  TimePoint Due(int64_t timestamp) const;

  FrameSource& source_;
  double secondsPerTick_;
  RealtimeClock clock_;
  bool started_ = false;
  int64_t firstTimestamp_ = 0;
  int64_t previousTimestamp_ = 0;
  std::atomic<int64_t> late_{0};
  TimePoint start_;
};
