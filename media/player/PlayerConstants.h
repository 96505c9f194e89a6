#pragma once

#include <cstdint>

// The numbers the preview player is tuned with. They are shared by the read thread, the decoders,
// the refresh and the display, so they live in one place.
namespace player {

// Reading pauses while the three packet queues together hold more than this.
inline constexpr int64_t kMaxQueueBytes = 15728640;
// Reading continues while the audio queue holds no more than this ...
inline constexpr int64_t kMinAudioQueueBytes = 327680;
// ... or the video or subtitle queue holds no more packets than this.
inline constexpr int kMinQueuedPackets = 5;
// Every queued packet counts its payload plus this much (the size of a list node in the
// libraries' own packet list), so that empty packets still fill a queue.
inline constexpr int kPacketOverheadBytes = 72;

inline constexpr int kPictureQueueSize = 2;
inline constexpr int kSubpictureQueueSize = 4;

// SDL device buffer request, in sample frames.
inline constexpr int kAudioDeviceSamples = 1024;
// What the audio callback plays when nothing could be decoded.
inline constexpr int kSilenceBytes = 1024;
// Size of the audio decode buffer and of the conversion buffer.
inline constexpr int kAudioBufferBytes = 288000;

// Clock differences below this are not corrected; above kNoSyncThreshold they are not either
// (the clocks are then taken to be unrelated, e.g. right after a seek).
inline constexpr double kSyncThreshold = 0.01;
inline constexpr double kNoSyncThreshold = 10.0;

// Frame skipping: the ratio grows when pictures are late and decays while the picture queue is
// full, never below kMinFrameSkip.
inline constexpr double kFrameSkipGrowth = 1.05;
inline constexpr double kFrameSkipDecay = 0.95;
inline constexpr double kMinFrameSkip = 0.95;
// A lone queued picture later than this is dropped rather than shown.
inline constexpr double kLateDropSeconds = 0.5;

// Refresh period of the picture refresh, and while the waveform is drawn.
inline constexpr int kRefreshMs = 5;
inline constexpr int kWaveformRefreshMs = 20;

// Scaler options of the picture filter graph: "flags=%d" with bicubic scaling.
inline constexpr char kScalerOptionsFormat[] = "flags=%d";
inline constexpr int kScalerFlags = 4;
inline constexpr int kDecoderThreads = 1;

// Decoder settings applied to every stream.
inline constexpr int kWorkaroundBugs = 1;
inline constexpr int kErrorConcealment = 3;

// Samples (16-bit, all channels interleaved) the waveform keeps.
inline constexpr int kSampleRingSize = 131072;

// The player's own SDL events (user event codes 24 to 27).
inline constexpr int kAllocEvent = 24;
inline constexpr int kRefreshEvent = 25;
inline constexpr int kQuitEvent = 26;
inline constexpr int kRedrawEvent = 27;

// Seek flags, the libraries' own bits.
inline constexpr int kSeekBackward = 1;
inline constexpr int kSeekByte = 2;
inline constexpr int kSeekAny = 4;
inline constexpr int kSeekFrame = 8;

// Window id of "no host window".
using TWindowHandle = uintptr_t;

}  // namespace player
