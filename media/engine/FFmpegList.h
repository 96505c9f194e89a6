#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "media/engine/FFmpeg.h"

// The ordered tasks of the encoder component; owns them (removing a task frees it, which stops
// and waits for its run). Changed only from the component's thread while no run is active;
// during a run the workers only read it.
class TFFmpegList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TFFmpeg* operator[](int index) const { return items_[static_cast<size_t>(index)].get(); }
  // Null for an index outside the list.
  TFFmpeg* At(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
  }
  int IndexOf(const TFFmpeg* task) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == task)
        return static_cast<int>(i);
    return -1;
  }

  // Returns the new task's index.
  int Add(std::unique_ptr<TFFmpeg> task) {
    items_.push_back(std::move(task));
    return Count() - 1;
  }
  // Frees the task; later indexes shift down.
  void Delete(int index) { items_.erase(items_.begin() + index); }
  // Hands the task over to the caller (still running, maybe); later indexes shift down.
  std::unique_ptr<TFFmpeg> Take(int index) {
    std::unique_ptr<TFFmpeg> task = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return task;
  }
  // Hands every task over to the caller, in order; the list is empty then.
  std::vector<std::unique_ptr<TFFmpeg>> TakeAll() { return std::exchange(items_, {}); }
  // Frees every task, in order.
  void Clear() {
    for (auto& item : items_)
      item.reset();
    items_.clear();
  }

 private:
  std::vector<std::unique_ptr<TFFmpeg>> items_;
};
