#pragma once

#include <condition_variable>
#include <mutex>

#include "media/engine/FFmpegApi.h"
#include "media/player/PlayerConstants.h"

// One decoded bitmap subtitle; its palette already holds A, Y, U, V (see TVideoDisplay).
struct TSubPicture {
  double Pts = 0;  // seconds
  AVSubtitle Sub{};
  bool Filled = false;
};

// Subtitles between the subtitle decode thread (writer) and the play thread (reader): exactly
// four slots. Lock() guards the indexes and the count; a slot belongs to the writer until it is
// counted and to the reader from then until it is freed.
class TSubpictureQueue {
 public:
  TSubpictureQueue() = default;
  ~TSubpictureQueue();
  TSubpictureQueue(const TSubpictureQueue&) = delete;
  TSubpictureQueue& operator=(const TSubpictureQueue&) = delete;

  std::mutex& Lock() { return lock_; }
  // Signalled whenever Count changes, and on abort.
  std::condition_variable& Changed() { return changed_; }
  void Signal() { changed_.notify_all(); }

  // Lock held. Counts the slot at WriteIndex / frees the slot at ReadIndex.
  void Push();
  void Pop();
  // Lock held. Frees every queued subtitle.
  void Clear();

  TSubPicture Slots[player::kSubpictureQueueSize];
  int ReadIndex = 0;
  int WriteIndex = 0;
  int Count = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// Frees what a decoded subtitle holds (the library's avsubtitle_free) and blanks it.
void FreeSubPicture(TSubPicture& picture);
