#pragma once
// Reads a source's frames on a thread of its own and hands them over one at a time, in order, so
// that the next frame is read while the consumer works on the current one.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

enum class HandOverPolicy {
  KeepEvery,   // a file: the reader waits for room, so no frame is ever skipped
  KeepNewest,  // a live source: a newer frame replaces one not yet taken, so latency stays flat
};

template <typename Frame>
class FrameHandOver {
 public:
  // Fills the frame given (its old contents may be reused); false at the end of the source.
  using Reader = std::function<bool(Frame&)>;

  FrameHandOver(HandOverPolicy policy, Reader read)
      : policy_(policy), read_(std::move(read)), thread_([this] { ReadAll(); }) {}

  ~FrameHandOver() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  FrameHandOver(const FrameHandOver&) = delete;
  FrameHandOver& operator=(const FrameHandOver&) = delete;

  // Waits for the next frame and swaps it into `frame`, whose old contents go back to the reader.
  // False once the source has ended and its last frame was taken; an error the reader met is
  // rethrown here, once, in the place of the frame it stopped.
  bool Take(Frame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ || finished_; });
    if (!waiting_) {
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
      return false;
    }
    using std::swap;
    swap(frame, slot_);
    waiting_ = false;
    changed_.notify_all();
    return true;
  }

  // Waits until the next frame has been read, or the source has ended, without taking it.
  void AwaitNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ || finished_; });
  }

 private:
  void ReadAll() {
    Frame frame;
    try {
      for (;;) {
        {
          // A file waits for room before reading, not after: never more than one frame is read
          // ahead, so a setting changed on the source reaches the frame after the one waiting.
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] {
            return stopping_ || policy_ == HandOverPolicy::KeepNewest || !waiting_;
          });
          if (stopping_) break;
        }
        if (!read_(frame)) break;
        std::lock_guard<std::mutex> lock(mutex_);
        using std::swap;
        swap(frame, slot_);  // a replaced frame becomes the buffer of the next read
        waiting_ = true;
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  const HandOverPolicy policy_;
  const Reader read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Frame slot_{};
  bool waiting_ = false;  // slot_ holds a frame not yet taken
  bool finished_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts on the members above
};
