#pragma once
// The calls queued for a loop's thread (EventLoop::Post), which any thread may
// add to. Each platform's loop wakes itself for them in its own way.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class PostedCalls {
 public:
  void Add(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(fn));
  }
  // The oldest call, or an empty function when none waits.
  std::function<void()> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (calls_.empty()) return {};
    std::function<void()> fn = std::move(calls_.front());
    calls_.pop_front();
    return fn;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace platform
