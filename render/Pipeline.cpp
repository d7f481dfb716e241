#include "render/Pipeline.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "render/BoundedQueue.h"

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
  BoundedQueue<Item> decoded(QueueDepth);
  BoundedQueue<Item> keyed(QueueDepth);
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
      if (!decoded.Push(std::move(item))) return;
    }
  });
  stages.Start([&] {
    for (bool last = false; !last;) {
      std::optional<Item> item = decoded.Pop();
      if (!item) return;
      last = item->last;
      if (!last) {
        VideoFrame keyedFrame = spares.Take();
        KeyInPlace(key, item->frame, keyedFrame);
        spares.Give(std::move(keyedFrame));
      }
      if (!keyed.Push(std::move(*item))) return;
    }
  });

  int64_t written = 0;
  try {
    for (;;) {
      work.StopIfRequested();
      std::optional<Item> item = keyed.Pop();
      if (!item) break;
      WriteItem(*item, sink);
      if (item->last) break;
      spares.Give(std::move(item->frame));
      work.Advance(++written);
    }
  } catch (...) {
    stages.Fail(std::current_exception());
  }
  stages.Join();
  sink.Finish();
  return {written, 0};
}

// The frame most recently read and not yet taken. A newer one replaces it, keeping its sound; the
// end of the source waits behind it.
class NewestFrame {
 public:
  void Put(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!item.last && !waiting_.empty()) {
      ++dropped_;
      Item& older = waiting_.back();
      for (PacketPtr& packet : item.sound) older.sound.push_back(std::move(packet));
      item.sound = std::move(older.sound);
      waiting_.pop_back();
    }
    waiting_.push_back(std::move(item));
    changed_.notify_all();
  }

  // Waits for a frame or the end; nothing once closed.
  std::optional<Item> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (closed_) return std::nullopt;
    Item item = std::move(waiting_.front());
    waiting_.pop_front();
    return item;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  int64_t Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> waiting_;  // a frame, the end, or a frame and then the end
  int64_t dropped_ = 0;
  bool closed_ = false;
};

PipelineCounts RunLive(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                       const Work& work) {
  NewestFrame newest;
  Stages stages([&] { newest.Close(); });
  stages.Start([&] {
    for (bool last = false; !last;) {
      Item item;
      item.last = last = !source.Read(item.frame, sound ? &item.sound : nullptr);
      newest.Put(std::move(item));
    }
  });

  int64_t written = 0;
  VideoFrame keyed;
  try {
    for (;;) {
      work.StopIfRequested();
      std::optional<Item> item = newest.Take();
      if (!item) break;
      if (!item->last) KeyInPlace(key, item->frame, keyed);
      WriteItem(*item, sink);
      if (item->last) break;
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
