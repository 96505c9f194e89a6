#pragma once

#include <memory>
#include <mutex>

// A value that one thread replaces as a whole and others read as a whole: readers get an
// immutable copy that stays valid while they hold it, so no reader sees half an update. Any
// thread.
template <typename T>
class TSharedSnapshot {
 public:
  void Set(T value) {
    auto next = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(lock_);
    value_ = std::move(next);
  }
  void Clear() {
    std::lock_guard lock(lock_);
    value_.reset();
  }
  // Null until the first Set and after Clear.
  std::shared_ptr<const T> Get() const {
    std::lock_guard lock(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const T> value_;
};
