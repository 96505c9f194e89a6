#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/engine/FFmpegPtr.h"

// The flush marker: a packet without payload whose data pointer is the marker text "FLUSH". A
// queue receives it when its stream is opened and after every executed seek; a decoder that
// takes it flushes itself.
bool IsFlushPacket(const AVPacket* packet);
// The empty packet queued for a video stream at end of file, which makes the decoder give out
// the pictures it still holds.
bool IsEndOfFilePacket(const AVPacket* packet);

// Packets of one stream on their way from the read thread to a decoder. Every operation may be
// called from any thread. The byte size counts each packet's payload plus 72 bytes.
class TPacketQueue {
 public:
  TPacketQueue() = default;
  ~TPacketQueue();
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // Appends the packet, taking its data (reference-counted or copied), and wakes a waiting
  // reader; `packet` is left blank. A packet without payload stays without one. False when the
  // queue is aborted or memory runs out (the packet is then unreferenced).
  bool Put(AVPacket* packet);
  // Appends the flush marker.
  bool PutFlush();
  // Appends an empty packet (no data, size 0) for `streamIndex`.
  bool PutEmpty(int streamIndex);

  // Takes the oldest packet: 1 with a packet in `packet`, 0 when empty and not blocking, -1 when
  // the queue is aborted (also while blocked).
  int Get(AVPacketPtr& packet, bool block);

  // Frees every queued packet.
  void Flush();
  // Wakes every reader; Get returns -1 from now on, Put refuses.
  void Abort();
  // Undoes Abort and empties the queue, for a stream that is opened again.
  void Start();
  bool Aborted() const { return abort_.load(); }

  int Packets() const;
  int64_t Bytes() const;

 private:
  bool Append(AVPacketPtr packet);

  mutable std::mutex lock_;  // guards packets_ and bytes_
  std::condition_variable available_;
  std::deque<AVPacketPtr> packets_;
  int64_t bytes_ = 0;
  std::atomic<bool> abort_{false};
};
