#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "media/engine/FFmpegPtr.h"
#include "media/player/PlayerConstants.h"
#include "media/player/SdlPtr.h"

// One decoded picture ready for display: a YV12 overlay of even width and height.
struct TVideoPicture {
  double Pts = 0;          // seconds
  double TargetClock = 0;  // wall-clock second at which it is due
  int64_t Pos = -1;        // byte position of its packet, -1 when unknown
  SDLOverlayPtr Overlay;
  int Width = 0;  // the overlay's size (the picture's, rounded down to even numbers)
  int Height = 0;
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  bool Allocated = false;  // the overlay was (re)made for the size asked below
  AVFramePtr Frame;        // the filtered picture the overlay was filled from
  // What the decode thread asks the allocate-picture event for.
  int WantWidth = 0;
  int WantHeight = 0;
  AVPixelFormat WantPixFmt = AV_PIX_FMT_NONE;
};

// The pictures between the video decode thread (writer) and the play thread (reader, display):
// exactly two slots, plus the picture on screen.
//
// Lock() guards ReadIndex, WriteIndex, Count, every slot's TargetClock and Allocated, and the
// exchange of a displayed slot into Shown. The rest of a slot belongs to the decode thread while
// it is the write slot and not yet counted, and to the play thread once counted. Shown belongs to
// the play thread (and to whoever holds the player's big lock, which the play thread holds while
// it displays).
class TPictureQueue {
 public:
  TPictureQueue() = default;
  TPictureQueue(const TPictureQueue&) = delete;
  TPictureQueue& operator=(const TPictureQueue&) = delete;

  std::mutex& Lock() { return lock_; }
  // Signalled whenever Count or Allocated changes, and on abort.
  std::condition_variable& Changed() { return changed_; }
  void Signal() { changed_.notify_all(); }

  // Lock held. The reader's side: drops or retires the slot at ReadIndex. Retire keeps it as the
  // picture on screen, handing Shown's old overlay to the slot for reuse.
  void Drop();
  void Retire();
  // Lock held. The writer's side: counts the slot at WriteIndex.
  void Push();

  // The picture on screen, or null before the first one was shown (play thread / big lock).
  TVideoPicture* ShownPicture() { return hasShown_ ? &shown_ : nullptr; }
  // Frees every overlay and picture; no other thread may use the queue any more.
  void FreeAll();

  TVideoPicture Slots[player::kPictureQueueSize];
  int ReadIndex = 0;
  int WriteIndex = 0;
  int Count = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  TVideoPicture shown_;
  bool hasShown_ = false;
};
