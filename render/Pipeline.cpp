#include "render/Pipeline.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "render/BoundedQueue.h"
#include "render/Errors.h"

namespace {

// Frames in flight between two stages: enough to smooth out uneven frames, few enough that
// memory does not grow with the clip.
constexpr std::size_t QueueDepth = 4;

struct Item {
  VideoFrame frame;
  std::vector<PacketPtr> sound;
  bool last = false;  // no frame: the source has ended, only sound may be left
};

// Frame buffers given back after writing, so that the next frames need no fresh memory.
class SpareImages {
 public:
  cv::Mat Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (images_.empty()) return cv::Mat();
    cv::Mat image = std::move(images_.back());
    images_.pop_back();
    return image;
  }
  void Give(cv::Mat image) {
    std::lock_guard<std::mutex> lock(mutex_);
    images_.push_back(std::move(image));
  }

 private:
  std::mutex mutex_;
  std::vector<cv::Mat> images_;
};

void WriteItem(Item& item, FrameSink& sink) {
  for (PacketPtr& packet : item.sound) sink.WriteSound(std::move(packet));
  if (!item.last) sink.WriteFrame(item.frame.image, item.frame.timestamp);
}

int64_t RunInOneThread(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                       const PipelineEvents& events) {
  Item item;
  cv::Mat keyed;
  int64_t written = 0;
  for (;;) {
    if (events.stopRequested()) throw Interrupted();
    item.sound.clear();
    item.last = !source.Read(item.frame, sound ? &item.sound : nullptr);
    if (!item.last) {
      key(item.frame.image, keyed);
      std::swap(item.frame.image, keyed);
    }
    WriteItem(item, sink);
    if (item.last) break;
    events.advance(++written);
  }
  sink.Finish();
  return written;
}

// Runs a stage's loop, and on failure records the first error and stops the other stages.
class Stages {
 public:
  Stages(BoundedQueue<Item>& decoded, BoundedQueue<Item>& keyed)
      : decoded_(decoded), keyed_(keyed) {}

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
    decoded_.Close();
    keyed_.Close();
  }

  // Stops and joins the stages; rethrows the first error any of them met.
  void Join() {
    decoded_.Close();
    keyed_.Close();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (error_) std::rethrow_exception(error_);
  }

  ~Stages() {
    decoded_.Close();
    keyed_.Close();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  BoundedQueue<Item>& decoded_;
  BoundedQueue<Item>& keyed_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

int64_t RunInStages(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                    const PipelineEvents& events) {
  BoundedQueue<Item> decoded(QueueDepth);
  BoundedQueue<Item> keyed(QueueDepth);
  SpareImages spares;
  Stages stages(decoded, keyed);

  stages.Start([&] {
    for (bool last = false; !last;) {
      Item item;
      item.frame.image = spares.Take();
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
        cv::Mat out = spares.Take();
        key(item->frame.image, out);
        spares.Give(std::move(item->frame.image));
        item->frame.image = std::move(out);
      }
      if (!keyed.Push(std::move(*item))) return;
    }
  });

  int64_t written = 0;
  try {
    for (;;) {
      if (events.stopRequested()) throw Interrupted();
      std::optional<Item> item = keyed.Pop();
      if (!item) break;
      WriteItem(*item, sink);
      if (item->last) break;
      spares.Give(std::move(item->frame.image));
      events.advance(++written);
    }
  } catch (...) {
    stages.Fail(std::current_exception());
  }
  stages.Join();
  sink.Finish();
  return written;
}

}  // namespace

int64_t RunPipeline(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                    bool staged, const PipelineEvents& events) {
  return staged ? RunInStages(source, key, sink, sound, events)
                : RunInOneThread(source, key, sink, sound, events);
}
