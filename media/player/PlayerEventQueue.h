#pragma once

#include <cstdint>

// TPlayState: the states the player reports (psStep is never reported).
enum TPlayState : int32_t {
  psPlay = 0,
  psPause = 1,
  psResume = 2,
  psStep = 3,
  psStop = 4,
  psEnd = 5,
};

enum TPlayerEventKind : int32_t {
  pekNone = 0,
  pekPosition = 1,
  pekState = 2,
  pekQuit = 3,  // ends the event thread
};

struct TPlayerEvent {
  TPlayerEventKind Kind = pekNone;
  TPlayState State = psPlay;
  int64_t Position = 0;
};

// The reports waiting for delivery: a ring of 10 entries that coalesces. A report of the same
// kind as the newest pending one replaces it (a run of position reports shrinks to the newest);
// at most 9 entries wait, and the oldest is dropped beyond that. Not synchronised: its owner
// guards it.
class TPlayerEventQueue {
 public:
  static constexpr int kSize = 10;

  void Put(const TPlayerEvent& event);
  // Takes the oldest entry; false when empty.
  bool Take(TPlayerEvent& event);
  bool Empty() const { return read_ == write_; }
  int Pending() const { return (write_ - read_ + kSize) % kSize; }

 private:
  TPlayerEvent entries_[kSize];
  int read_ = 0;
  int write_ = 0;  // equal to read_: empty
};
