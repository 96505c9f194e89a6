#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "media/engine/FFmpegPtr.h"
#include "media/player/PacketQueue.h"

class TPlaybackState;

// The audio side of an open file: the decoder, the conversion to signed 16-bit samples
// (libswresample), the SDL audio device and its callback with volume and mute. The callback
// pulls decoded chunks from here on SDL's audio thread.
class TAudioDecoder {
 public:
  explicit TAudioDecoder(TPlaybackState& state);
  ~TAudioDecoder();
  TAudioDecoder(const TAudioDecoder&) = delete;
  TAudioDecoder& operator=(const TAudioDecoder&) = delete;

  // Read thread: opens the decoder of stream `index` (at most 2 channels are played) and the SDL
  // audio device at the stream's sample rate, then starts the device. False, after logging
  // "avcodec_open() failed." or "SDL_OpenAudio() failed: ...", when either cannot be opened.
  bool Open(int index);
  // Read thread: stops the device and closes the decoder; the stream is then discarded again.
  void Close();

  // Any thread.
  bool IsOpen() const { return streamIndex_.load() >= 0; }
  int StreamIndex() const { return streamIndex_.load(); }
  TPacketQueue& Queue() { return queue_; }
  // The clock of the byte after the last decoded one, in seconds.
  double Clock() const { return clock_.load(); }
  // Decoded bytes not yet handed to the device.
  int BytesLeft() const;
  int Channels() const { return channels_.load(); }
  int SampleRate() const { return sampleRate_.load(); }
  // Output bytes per second: sample rate x 2 x channels.
  double BytesPerSecond() const;

  // The device callback (SDL's audio thread); `opaque` is the decoder.
  static void Callback(void* opaque, Uint8* stream, int len);

 private:
  void Fill(Uint8* stream, int len);
  // Decodes the next chunk into the output buffer: its size in bytes, or -1 when nothing can be
  // decoded now (paused, aborted, no packet waiting).
  int DecodeChunk();
  // Converts one decoded frame into the output buffer: bytes, or -1 when it cannot be converted.
  int ConvertFrame(const AVFrame& frame);
  void DiscardFrames();

  TPlaybackState& state_;
  TPacketQueue queue_;
  std::atomic<int> streamIndex_{-1};
  AVStream* stream_ = nullptr;  // read thread (open and close) and audio thread
  AVCodecContextPtr codec_;
  AVFramePtr frame_;
  bool packetSent_ = false;  // audio thread: the decoder may still give frames of a packet

  std::vector<uint8_t> decodeBuffer_;   // decoded signed 16-bit samples used as they are
  std::vector<uint8_t> convertBuffer_;  // converted samples
  const uint8_t* output_ = nullptr;     // audio thread: the chunk being handed to the device
  std::atomic<int> outputSize_{0};
  std::atomic<int> outputIndex_{0};

  // The converter and the input it was built for; none while the decoded data is signed 16-bit
  // in the device's layout and rate already.
  SwrContextPtr converter_;
  AVSampleFormat converterFormat_ = AV_SAMPLE_FMT_S16;
  int converterChannels_ = 0;
  int converterRate_ = 0;

  std::atomic<int> channels_{0};    // device channels
  std::atomic<int> sampleRate_{0};  // device sample rate
  int deviceBufferSize_ = 0;
  std::atomic<double> clock_{0};
};
