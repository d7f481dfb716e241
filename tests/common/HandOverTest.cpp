#include "common/HandOver.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A frame told by its number, with the sound that came before it.
struct Frame {
  int number = 0;
  std::string sound;
};

void KeepSound(Frame& replaced, Frame& next) {
  next.sound = replaced.sound + next.sound;
}

// What the consumer takes, a Take at a time, until the end: "3abc" for frame 3 with sound "abc",
// "error" for an error.
std::vector<std::string> TakeAll(HandOver<Frame>& frames) {
  std::vector<std::string> taken;
  for (int i = 0; i < 10; ++i) {
    Frame frame;
    try {
      if (!frames.Take(frame)) {
        taken.push_back("end");
        break;
      }
      taken.push_back(std::to_string(frame.number) + frame.sound);
    } catch (const std::runtime_error&) {
      taken.push_back("error");
    }
  }
  return taken;
}

TEST(HandOver, TheConsumerTakesWhatThePolicyKeepsThenTheEnd) {
  enum class Ending { End, Last, Fail };
  struct Case {
    const char* name;
    HandOverPolicy policy;
    std::size_t capacity;
    int frames;  // put in turn, frame k with sound the k-th letter
    Ending ending;
    std::vector<std::string> taken;
    int64_t dropped;
  };
  const HandOverPolicy every = HandOverPolicy::KeepEvery, newest = HandOverPolicy::KeepNewest;
  const Case cases[] = {
      {"a file keeps every frame", every, 3, 3, Ending::End, {"1a", "2b", "3c", "end"}, 0},
      {"a file's last item goes in past a full hand-over",
       every,
       2,
       2,
       Ending::Last,
       {"1a", "2b", "0z", "end"},
       0},
      {"a file's error comes after its frames",
       every,
       2,
       2,
       Ending::Fail,
       {"1a", "2b", "error", "end"},
       0},
      {"a live source keeps its newest frame and all its sound",
       newest,
       1,
       3,
       Ending::End,
       {"3abc", "end"},
       2},
      {"the oldest frames give way first, their sound to the next",
       newest,
       2,
       4,
       Ending::End,
       {"3abc", "4d", "end"},
       2},
      {"a live source's last item waits behind its frame",
       newest,
       1,
       2,
       Ending::Last,
       {"2ab", "0z", "end"},
       1},
      {"a live source's error comes after its newest frame",
       newest,
       1,
       2,
       Ending::Fail,
       {"2ab", "error", "end"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver<Frame> frames(c.capacity, c.policy, KeepSound);
    for (int k = 1; k <= c.frames; ++k) {
      Frame frame{k, std::string(1, static_cast<char>('a' + k - 1))};
      ASSERT_TRUE(frames.Put(frame));
    }
    switch (c.ending) {
      case Ending::End:
        frames.End();
        break;
      case Ending::Last:
        frames.PutLast(Frame{0, "z"});
        break;
      case Ending::Fail:
        frames.Fail(std::make_exception_ptr(std::runtime_error("the source failed")));
        break;
    }

    EXPECT_EQ(TakeAll(frames), c.taken);
    EXPECT_EQ(TakeAll(frames), std::vector<std::string>{"end"}) << "the end stays the end";
    Frame late{9, "late"};
    EXPECT_FALSE(frames.Put(late)) << "nothing goes in after the end";
    EXPECT_EQ(frames.Dropped(), c.dropped);
  }
}

// The producer reads into what comes back, so it must be nothing the consumer still holds.
TEST(HandOver, TheProducerGetsBackOnlyWhatNoOneHoldsAnyMore) {
  struct Case {
    const char* name;
    HandOverPolicy policy;
    std::size_t capacity;
    bool taken;  // the consumer took frame 1 in place of its frame 7 before frame 2 went in
    int back;    // the frame the producer gets back from putting frame 2
  };
  const Case cases[] = {
      {"a new one while nothing was given back", HandOverPolicy::KeepEvery, 2, false, 0},
      {"the consumer's old frame", HandOverPolicy::KeepEvery, 1, true, 7},
      {"the frame replaced", HandOverPolicy::KeepNewest, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver<Frame> frames(c.capacity, c.policy);
    Frame first{1, ""};
    ASSERT_TRUE(frames.Put(first));
    EXPECT_EQ(first.number, 0);
    Frame held{7, ""};
    if (c.taken) {
      ASSERT_TRUE(frames.Take(held));
      EXPECT_EQ(held.number, 1);
    }

    Frame second{2, ""};
    ASSERT_TRUE(frames.Put(second));

    EXPECT_EQ(second.number, c.back);
  }
}

// A hang here is a side left waiting; the test's timeout catches it.
TEST(HandOver, ClosingWakesBothSidesForGoodAndLetsTheItemsLeftGo) {
  struct Case {
    const char* name;
    int waiting;  // frames put before, in a hand-over with room for one
    std::function<bool(HandOver<Frame>&)> call;
  };
  const Case cases[] = {
      {"a consumer waiting for a frame", 0,
       [](HandOver<Frame>& frames) {
         Frame frame;
         return frames.Take(frame);
       }},
      {"a producer waiting for room", 1,
       [](HandOver<Frame>& frames) {
         Frame frame{2, ""};
         return frames.Put(frame);
       }},
      {"a producer waiting for room before it reads", 1,
       [](HandOver<Frame>& frames) { return frames.AwaitRoom(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver<Frame> frames(1, HandOverPolicy::KeepEvery);
    for (int k = 1; k <= c.waiting; ++k) {
      Frame frame{k, ""};
      ASSERT_TRUE(frames.Put(frame));
    }
    bool went = true;
    std::thread side([&] { went = c.call(frames); });

    frames.Close();
    side.join();

    EXPECT_FALSE(went);
    Frame frame;
    EXPECT_FALSE(frames.Take(frame)) << "a frame left is let go";
    EXPECT_FALSE(frames.Put(frame));
  }
}

// A producer faster than its consumer, as a decoder ahead of an encoder.
TEST(HandOver, AProducerThatOutrunsTheConsumerWaitsForRoomAndLosesNothing) {
  constexpr int Frames = 200;
  constexpr std::size_t Capacity = 3;
  HandOver<Frame> frames(Capacity, HandOverPolicy::KeepEvery);
  std::mutex mutex;
  int put = 0, taken = 0, mostAhead = 0;  // counted once each call has returned
  std::thread producer([&] {
    for (int k = 1; k <= Frames; ++k) {
      Frame frame{k, ""};
      if (!frames.Put(frame)) return;
      std::lock_guard<std::mutex> lock(mutex);
      mostAhead = std::max(mostAhead, ++put - taken);
    }
    frames.End();
  });

  std::vector<int> numbers;
  for (Frame frame; frames.Take(frame);) {
    numbers.push_back(frame.number);
    std::lock_guard<std::mutex> lock(mutex);
    ++taken;
  }
  producer.join();

  std::vector<int> expected(Frames);
  for (int k = 0; k < Frames; ++k) expected[k] = k + 1;
  EXPECT_EQ(numbers, expected);
  // One more than the room: the consumer may have taken a frame it has not counted yet.
  EXPECT_LE(mostAhead, static_cast<int>(Capacity) + 1);
}

// A source the test paces: frames numbered from 1 (plus a renumbering the test may set, as a
// setting changed on a camera or file), each read only once the test allows it.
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
    frame = ++delivered_ + offset_;
    return true;
  }

  void Allow(int frames) {
    Change([&] { allowed_ += frames; });
  }
  void Renumber(int offset) {
    Change([&] { offset_ = offset; });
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
  int offset_ = 0;
  bool idle_ = false;
  Stop stop_ = Stop::None;
};

// A source read on a thread of its own into a hand-over with room for one, as the window
// program's capture reads.
class PacedHandOver {
 public:
  explicit PacedHandOver(HandOverPolicy policy)
      : frames(1, policy), reader_([this] { ReadAll(); }) {}
  // Lets a reader waiting on the source or for room go, also after a failed check.
  ~PacedHandOver() {
    source.End();
    frames.Close();
    reader_.join();
  }

  PacedSource source;
  HandOver<int> frames;

 private:
  void ReadAll() {
    int frame = 0;
    try {
      while (frames.AwaitRoom() && source.Read(frame) && frames.Put(frame)) {
      }
      frames.End();
    } catch (...) {
      frames.Fail(std::current_exception());
    }
  }

  std::thread reader_;  // last: it reads through the members above
};

TEST(HandOver, ASlowConsumerOfALiveSourceGetsItsNewestFrameAndNoBacklog) {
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

TEST(HandOver, AFileIsReadOneFrameAheadSoAChangeReachesTheFrameAfterTheOneWaiting) {
  PacedHandOver file(HandOverPolicy::KeepEvery);
  file.source.Allow(10);
  int frame = 0;
  ASSERT_TRUE(file.frames.Take(frame));
  EXPECT_EQ(frame, 1);
  file.frames.AwaitNext();

  file.source.Renumber(100);

  ASSERT_TRUE(file.frames.Take(frame));
  EXPECT_EQ(frame, 2) << "read before the change";
  ASSERT_TRUE(file.frames.Take(frame));
  EXPECT_EQ(frame, 103) << "a frame read before the change was still waiting";
}

TEST(HandOver, TheEndOrAnErrorOfTheSourceComesAfterItsFrames) {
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
