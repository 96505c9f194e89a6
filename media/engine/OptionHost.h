#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/engine/FFmpegApi.h"

// What the option parser needs from the task it configures: the files opened so far and the
// few actions some options trigger. The transcoding task implements it; every call comes from
// the thread that applies the options.
class TOptionHost {
 public:
  virtual ~TOptionHost() = default;

  // Number of inputs opened so far.
  virtual int InputCount() const = 0;
  // The frame rate (the inverse of the codec time base) of every video stream of the inputs
  // opened so far, in file and stream order.
  virtual std::vector<AVRational> InputVideoFrameRates() const = 0;

  // Whether an output file was added.
  virtual bool HasOutput() const = 0;
  // Adds one more stream of `type` (video, audio or subtitle) to the most recently added output,
  // from the current option state. Raises FFmpegException on failure.
  virtual void AddStream(AVMediaType type) = 0;

  // Loads and adds a video hook from its argument line ("plug-in path and arguments"); false
  // when it cannot be added.
  virtual bool AddVideoHook(const std::string& arguments) = 0;

  // The recording time "t" also becomes the task's expected total duration (µs).
  virtual void SetTotalDuration(int64_t microseconds) = 0;
};
