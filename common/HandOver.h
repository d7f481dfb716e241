#pragma once
// Hands items from one thread to another in order, through a few places, so that a fast producer
// waits for a slow consumer, or, from a live source, gives way to its newest items, instead of
// filling memory. The producer's end, or the error it ended with, reaches the consumer after the
// items put before it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

enum class HandOverPolicy {
  KeepEvery,   // a file: the producer waits for room, so no item is ever skipped
  KeepNewest,  // a live source: a newer item replaces the oldest not yet taken, so latency stays
               // flat
};

template <typename Item>
class HandOver {
 public:
  // Passes on to the item after a replaced one what that must not lose (its sound, say).
  using Fold = std::function<void(Item& replaced, Item& next)>;

  // capacity: at least one.
  HandOver(std::size_t capacity, HandOverPolicy policy, Fold fold = {})
      : capacity_(capacity), policy_(policy), fold_(std::move(fold)) {}

  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // The producer's. Waits until an item can go in without waiting, which keeping the newest is at
  // once; false once closed.
  bool AwaitRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return HasRoom(); });
    return !closed_;
  }

  // Waits for room and hands item over. item comes back as a spare whose buffers the next one may
  // reuse: the item it replaced, or one the consumer is done with, or else a new one. False, and
  // the item dropped, once closed or ended.
  bool Put(Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return HasRoom(); });
    if (closed_ || ended_) return false;
    if (items_.size() < capacity_) {
      items_.push_back(std::move(item));
      item = std::exchange(spare_, Item{});
    } else {
      Item replaced = std::move(items_.front());
      items_.pop_front();
      if (fold_) fold_(replaced, items_.empty() ? item : items_.front());
      items_.push_back(std::move(item));
      item = std::move(replaced);
      ++dropped_;
    }
    changed_.notify_all();
    return true;
  }

  // The producer's last item, then its end. It goes in behind those not yet taken without waiting,
  // and nothing replaces it.
  void PutLast(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_ && !ended_) items_.push_back(std::move(item));
    ended_ = true;
    changed_.notify_all();
  }

  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Ends with an error, which the consumer meets once the items before it are taken.
  void Fail(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) error_ = error;
    ended_ = true;
    changed_.notify_all();
  }

  // The consumer's. Waits for the next item and swaps it into item, whose old contents become the
  // producer's spare. False at the end, and once closed even with items left; the error the
  // producer ended with is thrown here once, in the place of the end.
  bool Take(Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return HasNext(); });
    if (closed_) return false;
    if (items_.empty()) {
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
      return false;
    }
    spare_ = std::exchange(item, std::move(items_.front()));
    items_.pop_front();
    changed_.notify_all();
    return true;
  }

  // Waits until there is an item to take, or the end, without taking it.
  void AwaitNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return HasNext(); });
  }

  // Wakes both sides for good, from either: putting and taking stop, and the items left are let go.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Items replaced by newer ones before they were taken.
  int64_t Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  bool HasRoom() const {
    return closed_ || policy_ == HandOverPolicy::KeepNewest || items_.size() < capacity_;
  }
  bool HasNext() const { return closed_ || ended_ || !items_.empty(); }

  const std::size_t capacity_;
  const HandOverPolicy policy_;
  const Fold fold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  Item spare_{};
  int64_t dropped_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  std::exception_ptr error_;
};
