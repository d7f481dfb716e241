#pragma once
// The one channel between a job and the loops that do its work (the plate pass, the pipeline):
// they say which phase they are in and how far it has got, and stop here when asked to. What the
// user sees of it is the caller's business (render/Batch.cpp); the loops only report.

#include <cstdint>
#include <functional>
#include <string>

#include "render/Errors.h"

// A job's phases, in order: the plate pass (when the plate comes from the input) and the key; or
// the join of parts keyed apart.
enum class Phase { Plate, Key, Join };

struct Work {
  // The frames the job will key, told before its first phase, so that the time left covers the
  // whole job from the start; 0 when unknown.
  std::function<void(int64_t frames)> expect;
  // A phase begins, reading total frames; 0 when unknown.
  std::function<void(Phase phase, int64_t total)> start;
  // Frames of the phase done so far, and live frames dropped.
  std::function<void(int64_t done, int64_t dropped)> advance;
  std::function<bool()> stopRequested;
  // Something the user should act on.
  std::function<void(const std::string& text)> warn;
  // What the job chose where the user left it open; quiet silences it.
  std::function<void(const std::string& text)> tell;

  void Expect(int64_t frames) const {
    if (expect) expect(frames);
  }
  void Start(Phase phase, int64_t total) const {
    if (start) start(phase, total);
  }
  void Advance(int64_t done, int64_t dropped = 0) const {
    if (advance) advance(done, dropped);
  }
  void Warn(const std::string& text) const {
    if (warn) warn(text);
  }
  void Tell(const std::string& text) const {
    if (tell) tell(text);
  }
  // Throws Interrupted once a stop is requested: every loop asks here, once a frame.
  void StopIfRequested() const {
    if (stopRequested && stopRequested()) throw Interrupted();
  }
};
