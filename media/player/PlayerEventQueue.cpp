/*
 * Each report is stored at the old write_ index, so the newest pending one sits at
 * Previous(write_); Take reads from read_.
 */
#include "media/player/PlayerEventQueue.h"

namespace {

int Previous(int index) {
  return (index + TPlayerEventQueue::kSize - 1) % TPlayerEventQueue::kSize;
}

}  // namespace

void TPlayerEventQueue::Put(const TPlayerEvent& event) {
  if (!Empty() && entries_[Previous(write_)].Kind == event.Kind) {
    entries_[Previous(write_)] = event;
    return;
  }
  write_ = (write_ + 1) % kSize;
  // Equal indexes mean empty, so the tenth report evicts the oldest.
  if (write_ == read_)
    read_ = (read_ + 1) % kSize;  // full: the oldest goes
  entries_[Previous(write_)] = event;
}

bool TPlayerEventQueue::Take(TPlayerEvent& event) {
  if (Empty())
    return false;
  event = entries_[read_];
  read_ = (read_ + 1) % kSize;
  return true;
}
