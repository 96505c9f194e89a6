/*
 * Open sets up everything the decode thread reads before starting it; Close stops and joins that
 * thread before freeing what it used.
 */
#include "media/player/StreamDecoder.h"

#include "media/player/PlaybackState.h"

bool TStreamDecoder::Open(int index) {
  AVStream* stream = state_.Format()->streams[index];
  codec_ = state_.OpenDecoder(stream);
  if (!codec_)
    return false;
  stream->discard = AVDISCARD_DEFAULT;
  stream_ = stream;
  StreamOpened(*stream);
  queue_.Start();
  queue_.PutFlush();
  streamIndex_ = index;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TStreamDecoder::Close() {
  if (!IsOpen())
    return;
  queue_.Abort();
  // Aborting the packet queue alone does not wake a thread waiting for room in its output queue.
  WakeDecodeThread();
  if (thread_.joinable())
    thread_.join();
  queue_.Flush();
  ReleaseState();
  stream_->discard = AVDISCARD_ALL;
  TPlaybackState::CloseDecoder(codec_);
  stream_ = nullptr;
  streamIndex_ = -1;
}
