#include "media/player/PictureQueue.h"

#include <utility>

void TPictureQueue::Drop() {
  ReadIndex = (ReadIndex + 1) % player::kPictureQueueSize;
  --Count;
  changed_.notify_all();
}

void TPictureQueue::Retire() {
  TVideoPicture& slot = Slots[ReadIndex];
  // Only pointers move: the slot gets the previous screen picture's overlay back, which the
  // decode thread reuses (or has reallocated) when the slot is written next.
  std::swap(shown_.Overlay, slot.Overlay);
  std::swap(shown_.Frame, slot.Frame);
  std::swap(shown_.Width, slot.Width);
  std::swap(shown_.Height, slot.Height);
  std::swap(shown_.PixFmt, slot.PixFmt);
  shown_.Pts = slot.Pts;
  shown_.Pos = slot.Pos;
  shown_.TargetClock = slot.TargetClock;
  shown_.Allocated = shown_.Overlay != nullptr;
  slot.Allocated = slot.Overlay != nullptr;
  hasShown_ = true;
  Drop();
}

void TPictureQueue::Push() {
  WriteIndex = (WriteIndex + 1) % player::kPictureQueueSize;
  ++Count;
  changed_.notify_all();
}

void TPictureQueue::FreeAll() {
  for (TVideoPicture& slot : Slots) {
    slot.Overlay.reset();
    slot.Frame.reset();
    slot.Allocated = false;
  }
  shown_.Overlay.reset();
  shown_.Frame.reset();
  hasShown_ = false;
}
