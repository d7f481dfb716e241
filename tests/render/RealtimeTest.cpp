/*
 * Checks how RealtimeSource paces a recorded source as if it were live: it holds early frames
 * until their time, and drops and counts those that are overdue. The source underneath advances a
 * shared fake time by a set amount at each read, and sleeping advances the same time, so the
 * delivery times are exact and no real time passes.
 */
#include "render/Realtime.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/media/Owners.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = RealtimeSource::TimePoint;

// Frames ten a second (timestamps in tenths), each with a sound packet of its number, whose reads
// take the time the test gives them on a clock that moves only by reads and sleeps.
class SlowSource : public FrameSource {
 public:
  SlowSource(std::vector<std::chrono::milliseconds> readTimes, TimePoint& now)
      : readTimes_(std::move(readTimes)), now_(now) {}

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override {
    if (next_ == static_cast<int>(readTimes_.size())) return false;
    // The cost of the read is charged before the frame is handed over, as a slow disk or decoder
    // would do.
    now_ += readTimes_[next_];
    PacketPtr packet = AllocatePacket();
    packet->pts = next_;
    // Sound is pushed without a null check, so callers of this source must pass a list.
    sound->push_back(std::move(packet));
    frame.timestamp = next_++;
    return true;
  }

 private:
  std::vector<std::chrono::milliseconds> readTimes_;
  TimePoint& now_;
  int next_ = 0;
};

// The first frame, at 5 ms, sets the schedule: frame n is due at 5 + 100n. In the third case frame
// 2 arrives at 325, after frame 3 was due at 305, and frame 3 at 415, after 405, so both go. Frame
// 4 arrives at 420, before 505, and is delivered late.
TEST(Realtime, AFrameThatComesOnlyOnceTheNextIsDueIsDroppedAndCountedItsSoundKept) {
  struct Case {
    std::string name;
    std::vector<std::chrono::milliseconds> readTimes;
    std::vector<int64_t> delivered;
    std::vector<int> deliveredAtMs;
  };
  const Case cases[] = {
      {"reads that keep up: every frame, each at its time",
       {5ms, 5ms, 5ms, 5ms},
       {0, 1, 2, 3},
       {5, 105, 205, 305}},
      {"a frame late but before the next is due comes late",
       {5ms, 5ms, 150ms, 5ms},
       {0, 1, 2, 3},
       {5, 105, 255, 305}},
      {"a read that runs past the next frame's time drops the frame, and the one after it "
       "when that too is overdue",
       {5ms, 5ms, 220ms, 90ms, 5ms, 5ms},
       {0, 1, 4, 5},
       {5, 105, 420, 505}},
      {"a last frame overdue is dropped too", {5ms, 5ms, 5ms, 300ms}, {0, 1, 2}, {5, 105, 205}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimePoint now{};
    SlowSource file(c.readTimes, now);
    RealtimeClock clock;
    clock.now = [&] { return now; };
    // max keeps time from running backwards when the wanted moment has already passed.
    clock.sleepUntil = [&](TimePoint until) { now = std::max(now, until); };
    // 0.1 is the length of one timestamp unit in seconds.
    RealtimeSource paced(file, 0.1, clock);

    std::vector<int64_t> delivered;
    std::vector<int> deliveredAtMs;
    std::vector<PacketPtr> sound;
    VideoFrame frame;
    while (paced.Read(frame, &sound)) {
      delivered.push_back(frame.timestamp);
      deliveredAtMs.push_back(static_cast<int>((now - TimePoint{}) / 1ms));
    }

    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(deliveredAtMs, c.deliveredAtMs);
    EXPECT_EQ(paced.Late(), static_cast<int64_t>(c.readTimes.size() - c.delivered.size()));
    ASSERT_EQ(sound.size(), c.readTimes.size()) << "the sound of a dropped frame was lost";
    for (size_t i = 0; i < sound.size(); ++i) EXPECT_EQ(sound[i]->pts, static_cast<int64_t>(i));
  }
}

}  // namespace
