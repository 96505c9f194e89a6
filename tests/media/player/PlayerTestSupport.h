#pragma once

// Shared by the player's test programs: a QCoreApplication for main-thread delivery, waits that
// keep the main thread's events running, a recorder of the player's events, and reference
// pictures decoded straight from a clip.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "media/player/FFPlayer.h"

// Runs the main thread's events until `done` holds or `seconds` pass; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, double seconds = 15);
// Runs the main thread's events for a while.
void Idle(double seconds);

// Records a player's events; safe on any thread.
class TPlayerRecorder {
 public:
  void Attach(TCustomPlayer& player);
  std::vector<TPlayState> States() const;
  std::vector<int64_t> Positions() const;
  int Count(TPlayState state) const;
  bool Saw(TPlayState state) const { return Count(state) > 0; }
  int64_t LastPosition() const;
  // OnFileOpen's arguments.
  int64_t OpenedDuration = -2;
  int OpenedWidth = -2;
  int OpenedHeight = -2;

 private:
  mutable std::mutex lock_;
  std::vector<TPlayState> states_;
  std::vector<int64_t> positions_;
};

// Every picture of a clip's video stream as a 24-bit bitmap, by its time from the start of the
// file in microseconds, decoded without the player.
std::map<int64_t, QImage> ReferencePictures(const QString& path);
// Writes `path`: the video of h264_aac.mp4 (320 x 240) with a DVD (bitmap) subtitle stream
// holding one cue, an opaque white 80 x 40 box at (100, 100) from 0.2 s to 1.9 s.
void MakeBitmapSubtitleClip(const QString& path);

// Mean absolute difference of two bitmaps of the same size, per byte; 255 when they differ in
// size.
double MeanDifference(const QImage& a, const QImage& b);
