/*
 * A four-slot ring where Push counts and Pop uncounts a slot, each waking waiters on Changed; Pop
 * and the destructor free the subtitle data.
 */
#include "media/player/SubpictureQueue.h"

void FreeSubPicture(TSubPicture& picture) {
  // Resetting Filled makes a repeated free of the same slot do nothing.
  if (picture.Filled)
    ff::avsubtitle_free(&picture.Sub);
  picture.Sub = AVSubtitle{};
  picture.Filled = false;
}

TSubpictureQueue::~TSubpictureQueue() {
  for (TSubPicture& slot : Slots)
    FreeSubPicture(slot);
}

void TSubpictureQueue::Push() {
  WriteIndex = (WriteIndex + 1) % player::kSubpictureQueueSize;
  ++Count;
  changed_.notify_all();
}

void TSubpictureQueue::Pop() {
  FreeSubPicture(Slots[ReadIndex]);
  ReadIndex = (ReadIndex + 1) % player::kSubpictureQueueSize;
  --Count;
  changed_.notify_all();
}

void TSubpictureQueue::Clear() {
  while (Count > 0)
    Pop();
}
