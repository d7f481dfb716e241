#include "keying/FrameHandOver.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// A live source the test paces: frames numbered from 1, each read only once the test allows it.
class PacedSource {
 public:
  bool Read(int& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return delivered_ < allowed_ || stop_ != Stop::None; });
    idle_ = false;
    if (stop_ == Stop::Fail) throw std::runtime_error("the source failed");
    if (stop_ == Stop::End) return false;
    frame = ++delivered_;
    return true;
  }

  void Allow(int frames) {
    Change([&] { allowed_ += frames; });
  }
  void End() {
    Change([&] { stop_ = Stop::End; });
  }
  void Fail() {
    Change([&] { stop_ = Stop::Fail; });
  }
  // Waits until the reader has read every frame allowed and asks for more: the last one read is
  // then in the hand-over.
  void AwaitReaderIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return idle_ && delivered_ == allowed_; });
  }

 private:
  enum class Stop { None, End, Fail };

  template <typename Action>
  void Change(Action action) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      action();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_ = 0;
  int delivered_ = 0;
  bool idle_ = false;
  Stop stop_ = Stop::None;
};

struct PacedHandOver {
  explicit PacedHandOver(HandOverPolicy policy)
      : frames(policy, [this](int& frame) { return source.Read(frame); }) {}
  // Lets a reader waiting on the source go before the hand-over joins it, also after a failed
  // check.
  ~PacedHandOver() { source.End(); }

  PacedSource source;
  FrameHandOver<int> frames;
};

TEST(FrameHandOver, ASlowConsumerOfALiveSourceGetsItsNewestFrameAndNoBacklog) {
  PacedHandOver live(HandOverPolicy::KeepNewest);
  struct Step {
    int framesMeanwhile;  // read while the consumer was busy
    int taken;
  };
  const Step steps[] = {{5, 5}, {1, 6}, {3, 9}};
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.taken);
    live.source.Allow(step.framesMeanwhile);
    live.source.AwaitReaderIdle();

    ASSERT_TRUE(live.frames.Take(frame));
    EXPECT_EQ(frame, step.taken);
  }
  live.source.End();
  EXPECT_FALSE(live.frames.Take(frame)) << "older frames were left waiting";
}

TEST(FrameHandOver, TheEndOrAnErrorOfTheSourceComesAfterItsFrames) {
  struct Case {
    const char* name;
    HandOverPolicy policy;
    bool fails;
  };
  const Case cases[] = {
      {"file that ends", HandOverPolicy::KeepEvery, false},
      {"file that fails", HandOverPolicy::KeepEvery, true},
      {"live source that ends", HandOverPolicy::KeepNewest, false},
      {"live source that fails", HandOverPolicy::KeepNewest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedHandOver paced(c.policy);
    int frame = 0;
    for (int expected : {1, 2}) {
      paced.source.Allow(1);
      ASSERT_TRUE(paced.frames.Take(frame));
      EXPECT_EQ(frame, expected);
    }

    if (c.fails) {
      paced.source.Fail();
      EXPECT_THROW(paced.frames.Take(frame), std::runtime_error);
    } else {
      paced.source.End();
    }

    EXPECT_FALSE(paced.frames.Take(frame));
    EXPECT_FALSE(paced.frames.Take(frame)) << "the end stays the end";
  }
}

}  // namespace
