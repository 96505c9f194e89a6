/*
 * Holds one stream's packets in a deque under a mutex, with a condition variable that wakes
 * blocked readers. Put, PutFlush and PutEmpty each allocate a packet and pass it to Append, which
 * refuses once aborted and adds the payload plus a fixed overhead to the byte count. Get subtracts
 * the same amount, so Bytes returns to 0 when the queue is drained. Start empties the queue and
 * clears the abort flag.
 */
#include "media/player/PacketQueue.h"

#include "media/player/PlayerConstants.h"

namespace {

// The marker's data pointer; only its address matters.
const char kFlushText[] = "FLUSH";

uint8_t* FlushData() {
  return reinterpret_cast<uint8_t*>(const_cast<char*>(kFlushText));
}

int64_t AccountedBytes(const AVPacket* packet) {
  return static_cast<int64_t>(packet->size) + player::kPacketOverheadBytes;
}

}  // namespace

bool IsFlushPacket(const AVPacket* packet) {
  return packet && packet->data == FlushData();
}

bool IsEndOfFilePacket(const AVPacket* packet) {
  // A flush marker also has size 0, hence the extra check.
  return packet && packet->size == 0 && !IsFlushPacket(packet);
}

TPacketQueue::~TPacketQueue() {
  Flush();
}

bool TPacketQueue::Append(AVPacketPtr packet) {
  {
    std::lock_guard lock(lock_);
    if (abort_)
      return false;
    bytes_ += AccountedBytes(packet.get());
    packets_.push_back(std::move(packet));
  }
  available_.notify_one();
  return true;
}

bool TPacketQueue::Put(AVPacket* packet) {
  AVPacketPtr own(ff::av_packet_alloc());
  if (!own) {
    // On this failure and the next, the caller's packet is unreferenced too, as the header states.
    ff::av_packet_unref(packet);
    return false;
  }
  // The demuxer may hand out data it owns until the next read; the queue needs its own.
  if (packet->size > 0 && ff::av_packet_make_refcounted(packet) < 0) {
    ff::av_packet_unref(packet);
    return false;
  }
  // Moves the reference, leaving `packet` blank for the demuxer's next read.
  ff::av_packet_move_ref(own.get(), packet);
  return Append(std::move(own));
}

bool TPacketQueue::PutFlush() {
  AVPacketPtr marker(ff::av_packet_alloc());
  if (!marker)
    return false;
  marker->data = FlushData();
  marker->size = 0;
  return Append(std::move(marker));
}

bool TPacketQueue::PutEmpty(int streamIndex) {
  AVPacketPtr empty(ff::av_packet_alloc());
  if (!empty)
    return false;
  empty->stream_index = streamIndex;
  return Append(std::move(empty));
}

int TPacketQueue::Get(AVPacketPtr& packet, bool block) {
  std::unique_lock lock(lock_);
  for (;;) {
    if (abort_)
      return -1;
    if (!packets_.empty()) {
      packet = std::move(packets_.front());
      packets_.pop_front();
      bytes_ -= AccountedBytes(packet.get());
      return 1;
    }
    if (!block)
      return 0;
    // Woken by Append or Abort; the loop checks the queue again, since a wakeup may be spurious.
    available_.wait(lock);
  }
}

void TPacketQueue::Flush() {
  // The packets are freed when `dropped` goes out of scope, after the lock is released.
  std::deque<AVPacketPtr> dropped;
  {
    std::lock_guard lock(lock_);
    dropped.swap(packets_);
    bytes_ = 0;
  }
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lock(lock_);
    abort_ = true;
  }
  available_.notify_all();
}

void TPacketQueue::Start() {
  Flush();
  std::lock_guard lock(lock_);
  abort_ = false;
}

int TPacketQueue::Packets() const {
  std::lock_guard lock(lock_);
  return static_cast<int>(packets_.size());
}

int64_t TPacketQueue::Bytes() const {
  std::lock_guard lock(lock_);
  return bytes_;
}
