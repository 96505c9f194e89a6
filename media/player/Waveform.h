#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/engine/FFmpegApi.h"

// The oscilloscope-style waveform shown for files without video: a ring of the last 131072
// played samples (signed 16-bit, channels interleaved) and its drawing.
class TWaveform {
 public:
  TWaveform();

  // Audio thread: appends samples as they are handed to the device, wrapping around.
  void AddSamples(const int16_t* samples, int count);

  // What the drawing needs to know about the audio output.
  struct TTiming {
    int Channels = 1;
    int SampleRate = 0;
    int BytesLeft = 0;             // decoded bytes not yet handed to the device
    int64_t SinceCallbackUs = -1;  // time since the last audio callback; -1 before the first
    bool Paused = false;
  };

  // Play thread: draws the waveform into the rectangle of the surface and updates it on screen.
  // One band per channel, white on black, with a white separator line between bands.
  void Draw(SDL_Surface* surface, int left, int top, int width, int height, const TTiming& timing);

  // The ring position the drawing starts from, before the trigger search.
  static int StartIndex(int writeIndex, int width, const TTiming& timing);
  // The trigger search: near `start`, the rising point with the steepest slope, so that a
  // periodic sound stands still on screen. `samples` is the whole ring.
  static int FindTrigger(const std::vector<int16_t>& samples, int start, int channels);

 private:
  std::mutex lock_;  // guards samples_ and writeIndex_
  std::vector<int16_t> samples_;
  int writeIndex_ = 0;
  int lastStart_ = 0;  // play thread: reused while paused
};
