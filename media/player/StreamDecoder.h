#pragma once

#include <atomic>
#include <thread>

#include "media/engine/FFmpegPtr.h"
#include "media/player/PacketQueue.h"

class TPlaybackState;

// What the video and subtitle sides of an open file share: the stream's packet queue, its
// decoder and the decode thread that consumes the queue. Subclasses supply the thread's work,
// the wake-up of a decode thread waiting for room in its output queue, and their own state to
// set up and release. A subclass's destructor must call Close(): the thread runs its code.
class TStreamDecoder {
 public:
  explicit TStreamDecoder(TPlaybackState& state) : state_(state) {}
  virtual ~TStreamDecoder() = default;
  TStreamDecoder(const TStreamDecoder&) = delete;
  TStreamDecoder& operator=(const TStreamDecoder&) = delete;

  // Read thread: opens the decoder of stream `index` and starts the decode thread; false after
  // logging "avcodec_open() failed.".
  bool Open(int index);
  // Read thread: stops and joins the decode thread, closes the decoder.
  void Close();

  // Any thread.
  bool IsOpen() const { return streamIndex_.load() >= 0; }
  int StreamIndex() const { return streamIndex_.load(); }
  TPacketQueue& Queue() { return queue_; }

 protected:
  // Decode thread: runs until the queue is aborted.
  virtual void Run() = 0;
  // Read thread, before the decode thread starts.
  virtual void StreamOpened(const AVStream&) {}
  // Read thread, the queue aborted: wakes a decode thread that waits for its output queue.
  virtual void WakeDecodeThread() = 0;
  // Read thread, after the decode thread has ended.
  virtual void ReleaseState() {}

  TPlaybackState& state_;
  TPacketQueue queue_;
  AVStream* stream_ = nullptr;
  AVCodecContextPtr codec_;

 private:
  std::atomic<int> streamIndex_{-1};
  std::thread thread_;
};
