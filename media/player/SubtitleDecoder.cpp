/*
 * The decode thread takes packets from its queue, decodes each into the uncounted write slot of
 * the subpicture queue, converts bitmap palettes for the display and then counts the slot;
 * WakeDecodeThread signals under the lock so a thread waiting for room sees the abort.
 */
#include "media/player/SubtitleDecoder.h"

#include <chrono>

#include "media/player/PlaybackState.h"
#include "media/player/VideoDisplay.h"

void TSubtitleDecoder::WakeDecodeThread() {
  state_.SubtitleChanged = true;
  std::lock_guard lock(state_.Subpictures.Lock());
  state_.Subpictures.Signal();
}

void TSubtitleDecoder::Run() {
  TSubpictureQueue& queue = state_.Subpictures;
  for (;;) {
    // While paused it rests in 10 ms steps, unless a seek while paused needs fresh subtitles.
    while (state_.Paused && !state_.SeekWhilePaused && !queue_.Aborted())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    AVPacketPtr packet;
    if (queue_.Get(packet, true) < 0)
      return;
    if (IsFlushPacket(packet.get())) {
      ff::avcodec_flush_buffers(codec_.get());
      continue;
    }
    {
      std::unique_lock lock(queue.Lock());
      // Waits for a free slot; the lock is released before decoding, since the reader only touches
      // counted slots.
      queue.Changed().wait(
          lock, [&] { return queue.Count < player::kSubpictureQueueSize || queue_.Aborted(); });
      if (queue_.Aborted())
        return;
    }
    // Only this thread moves WriteIndex; the slot is not counted yet, so it is ours.
    TSubPicture& slot = queue.Slots[queue.WriteIndex];
    const double pts = packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(stream_->time_base) : 0;
    int got = 0;
    // A failed or empty decode leaves the slot uncounted, so the next packet reuses it.
    if (ff::avcodec_decode_subtitle2(codec_.get(), &slot.Sub, &got, packet.get()) < 0 || !got)
      continue;
    slot.Filled = true;
    if (slot.Sub.format != 0) {  // text: nothing to blend
      FreeSubPicture(slot);
      continue;
    }
    slot.Pts = pts;
    for (unsigned r = 0; r < slot.Sub.num_rects; ++r) {
      AVSubtitleRect* rect = slot.Sub.rects[r];
      if (!rect->data[1])
        continue;
      uint32_t* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
      for (int i = 0; i < rect->nb_colors; ++i)
        palette[i] = TVideoDisplay::RgbaToAyuv(palette[i]);
    }
    std::lock_guard lock(queue.Lock());
    queue.Push();
  }
}
