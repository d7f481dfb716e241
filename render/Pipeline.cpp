#include "render/Pipeline.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/HandOver.h"

namespace {

// Frames in flight between two stages: enough to smooth out uneven frames, few enough that
// memory does not grow with the clip.
constexpr std::size_t QueueDepth = 4;

struct Item {
  VideoFrame frame;
  std::vector<PacketPtr> sound;
  bool last = false;  // no frame: the source has ended, only sound may be left
};

// Frames given back after writing, so that the next ones need no fresh memory.
class SpareFrames {
 public:
  VideoFrame Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.empty()) return VideoFrame();
    VideoFrame frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
  }
  void Give(VideoFrame frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(frame));
  }

 private:
  std::mutex mutex_;
  std::vector<VideoFrame> frames_;
};

void WriteItem(Item& item, FrameSink& sink) {
  for (PacketPtr& packet : item.sound) sink.WriteSound(std::move(packet));
  if (!item.last) sink.WriteFrame(item.frame);
}

// The keyed frame into frame, which keeps its time; keyed takes the frame it replaces.
void KeyInPlace(const KeyStep& key, VideoFrame& frame, VideoFrame& keyed) {
  key(frame, keyed);
  keyed.timestamp = frame.timestamp;
  std::swap(frame, keyed);
}

PipelineCounts RunInOneThread(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                              const Work& work) {
  Item item;
  VideoFrame keyed;
  int64_t written = 0;
  for (;;) {
    work.StopIfRequested();
    item.sound.clear();
    item.last = !source.Read(item.frame, sound ? &item.sound : nullptr);
    if (!item.last) KeyInPlace(key, item.frame, keyed);
    WriteItem(item, sink);
    if (item.last) break;
    work.Advance(++written);
  }
  sink.Finish();
  return {written, 0};
}

// Runs a stage's loop, and on failure records the first error and stops the other stages.
class Stages {
 public:
  // close: wakes every stage waiting on a hand-over, for good.
  explicit Stages(std::function<void()> close) : close_(std::move(close)) {}

  template <typename Loop>
  void Start(Loop loop) {
    threads_.emplace_back([this, loop] {
      try {
        loop();
      } catch (...) {
        Fail(std::current_exception());
      }
    });
  }

  void Fail(std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = error;
    }
    close_();
  }

  // Stops and joins the stages; rethrows the first error any of them met.
  void Join() {
    close_();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (error_) std::rethrow_exception(error_);
  }

  ~Stages() {
    close_();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::function<void()> close_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

PipelineCounts RunInStages(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                           const Work& work) {
  HandOver<Item> decoded(QueueDepth, HandOverPolicy::KeepEvery);
  HandOver<Item> keyed(QueueDepth, HandOverPolicy::KeepEvery);
  SpareFrames spares;
  Stages stages([&] {
    decoded.Close();
    keyed.Close();
  });

  stages.Start([&] {
    for (bool last = false; !last;) {
      Item item;
      item.frame = spares.Take();
      item.last = last = !source.Read(item.frame, sound ? &item.sound : nullptr);
      if (!decoded.Put(item)) return;
    }
  });
  stages.Start([&] {
    for (bool last = false; !last;) {
      Item item;
      if (!decoded.Take(item)) return;
      last = item.last;
      if (!last) {
        VideoFrame keyedFrame = spares.Take();
        KeyInPlace(key, item.frame, keyedFrame);
        spares.Give(std::move(keyedFrame));
      }
      if (!keyed.Put(item)) return;
    }
  });

  int64_t written = 0;
  try {
    for (;;) {
      work.StopIfRequested();
      Item item;
      if (!keyed.Take(item)) break;
      WriteItem(item, sink);
      if (item.last) break;
      spares.Give(std::move(item.frame));
      work.Advance(++written);
    }
  } catch (...) {
    stages.Fail(std::current_exception());
  }
  stages.Join();
  sink.Finish();
  return {written, 0};
}

// A frame passed over for a newer one leaves it its sound, ahead of the newer one's own.
void KeepSound(Item& replaced, Item& next) {
  for (PacketPtr& packet : next.sound) replaced.sound.push_back(std::move(packet));
  next.sound = std::move(replaced.sound);
}

PipelineCounts RunLive(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                       const Work& work) {
  HandOver<Item> newest(1, HandOverPolicy::KeepNewest, KeepSound);
  Stages stages([&] { newest.Close(); });
  stages.Start([&] {
    for (;;) {
      Item item;
      // The end of the source waits behind the frame not yet taken, never in its place.
      if (!source.Read(item.frame, sound ? &item.sound : nullptr)) {
        item.last = true;
        newest.PutLast(std::move(item));
        return;
      }
      if (!newest.Put(item)) return;
    }
  });

  int64_t written = 0;
  VideoFrame keyed;
  try {
    for (;;) {
      work.StopIfRequested();
      Item item;
      if (!newest.Take(item)) break;
      if (!item.last) KeyInPlace(key, item.frame, keyed);
      WriteItem(item, sink);
      if (item.last) break;
      work.Advance(++written, newest.Dropped());
    }
  } catch (...) {
    stages.Fail(std::current_exception());
  }
  stages.Join();
  sink.Finish();
  return {written, newest.Dropped()};
}

}  // namespace

PipelineCounts RunPipeline(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                           PipelineMode mode, const Work& work) {
  switch (mode) {
    case PipelineMode::OneThread:
      return RunInOneThread(source, key, sink, sound, work);
    case PipelineMode::Staged:
      return RunInStages(source, key, sink, sound, work);
    case PipelineMode::Live:
      break;
  }
  return RunLive(source, key, sink, sound, work);
}
