#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "media/engine/FFmpegPtr.h"
#include "media/engine/StreamRecords.h"
#include "media/engine/VideoOutput.h"

class TPictureConverter;

// Everything a task holds for one run: its files with their streams, the codecs, the loop's
// buffers, the frame hook's pictures and the counters. It begins with the task's first file (a
// task is configured, then run) and ends with the run, or with a reset of an unrun task: the task
// then drops it for an empty one. Used on the configuring or running thread only.
//
// Ending a run, finished, failed, stopped or never started, is this destructor, in one order:
// the codecs close (under the codec lock, with the picture and sound paths that feed them), the
// stream records go, each output file is finished (its trailer when its header was written, then
// closed; one that received nothing or could not be finished is deleted), the inputs close, and
// the buffers go. The members are declared in the reverse of that order.
struct TTranscodeRun {
  TTranscodeRun();
  ~TTranscodeRun();
  TTranscodeRun(const TTranscodeRun&) = delete;
  TTranscodeRun& operator=(const TTranscodeRun&) = delete;

  // Loop counters and buffers.
  int64_t TimerStart = 0;
  int64_t LastReport = 0;
  int64_t AudioSize = 0;
  int64_t ExtraSize = 0;
  TVideoCounters VideoCounters;  // the video outputs count into it
  AVPacketPtr Packet;
  AVFramePtr Frame;
  std::unique_ptr<FILE, int (*)(FILE*)> Vstats{nullptr, &std::fclose};  // "vstats" lines
  int CurrentPart = 0;  // join mode: the input being written

  // Picture pre-processing: the hook stays on until it is stopped; the second buffer receives a
  // copy of each picture, so that the decoder's own (possibly referenced) picture is not changed.
  bool HookActive = false;
  AVFramePtr HookFrame;  // the buffer, reused while the picture size stays
  AVFramePtr HookOut;    // the picture handed on: a reference to it with the picture's fields
  std::unique_ptr<TPictureConverter> HookConverter;
  int64_t LastPreviewTime = INT64_MIN;  // steady clock, µs

  // The tables.
  std::vector<std::unique_ptr<TInputFile>> Inputs;
  std::vector<std::unique_ptr<TOutputFile>> Outputs;  // each finishes its file when freed
  std::vector<std::unique_ptr<TInputStream>> InputStreams;
  std::vector<std::unique_ptr<TOutputStream>> OutputStreams;
};
