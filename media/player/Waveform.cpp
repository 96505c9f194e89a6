/*
 * Keeps the newest interleaved 16-bit audio samples in a fixed ring and draws them as an
 * oscilloscope trace, one band per channel. AddSamples and Draw share the ring and its write index
 * under lock_. Draw estimates from the audio timing which samples are playing now and looks back
 * for a zero crossing, so that successive frames line up. It then copies a window out under the
 * lock and paints without holding it. lastStart_ keeps the last window, so a paused display stays
 * still.
 */
#include "media/player/Waveform.h"

#include <algorithm>
#include <climits>

#include "media/player/PlayerConstants.h"

namespace {

constexpr int kRing = player::kSampleRingSize;

int Wrap(int64_t index) {
  const int64_t wrapped = index % kRing;
  // C++ % keeps the dividend's sign, so negative indices are shifted back into 0 to kRing - 1.
  return static_cast<int>(wrapped < 0 ? wrapped + kRing : wrapped);
}

void Fill(SDL_Surface* surface, int x, int y, int w, int h, Uint32 color) {
  if (w <= 0 || h <= 0)
    return;
  SDL_Rect rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                static_cast<Uint16>(h)};
  ff::SDL_FillRect(surface, &rect, color);
}

}  // namespace

TWaveform::TWaveform() : samples_(kRing, 0) {}

void TWaveform::AddSamples(const int16_t* samples, int count) {
  std::lock_guard lock(lock_);
  while (count > 0) {
    // Writing is split where the ring wraps, so the copy never runs past its end.
    const int chunk = std::min(count, kRing - writeIndex_);
    std::copy(samples, samples + chunk, samples_.begin() + writeIndex_);
    samples += chunk;
    count -= chunk;
    writeIndex_ = (writeIndex_ + chunk) % kRing;
  }
}

int TWaveform::StartIndex(int writeIndex, int width, const TTiming& timing) {
  const int channels = std::max(timing.Channels, 1);
  // Samples per channel between what is being played now and the newest in the ring.
  int64_t delay = timing.BytesLeft / (2 * channels);
  if (timing.SinceCallbackUs >= 0)
    delay -= timing.SinceCallbackUs * timing.SampleRate / 1000000;
  delay += 2 * width;
  // The window never starts less than its own width behind the write index, so it never reads
  // samples not yet written.
  if (delay < width)
    delay = width;
  return Wrap(writeIndex - delay * channels);
}

int TWaveform::FindTrigger(const std::vector<int16_t>& samples, int start, int channels) {
  int best = INT_MIN;
  int chosen = start;
  // The search looks up to 1000 interleaved samples back from the estimated start, one frame of
  // the first channel at a time.
  for (int i = 0; i < 1000; i += channels) {
    const int idx = Wrap(static_cast<int64_t>(start) - i);
    const int a = samples[idx];
    const int b = samples[Wrap(idx + 4 * channels)];
    const int c = samples[Wrap(idx + 5 * channels)];
    const int d = samples[Wrap(idx + 9 * channels)];
    const int score = a - d;
    // (b ^ c) < 0 means b and c differ in sign, that is, a zero crossing. Among the crossings, the
    // one with the largest drop a - d is chosen; if there is no crossing, start is returned.
    if (best < score && (b ^ c) < 0) {
      best = score;
      chosen = idx;
    }
  }
  return chosen;
}

void TWaveform::Draw(SDL_Surface* surface, int left, int top, int width, int height,
                     const TTiming& timing) {
  const int channels = std::max(timing.Channels, 1);
  if (!surface || width <= 0 || height <= 0)
    return;

  // Take what the drawing needs under the lock; the audio thread keeps writing meanwhile.
  std::vector<int16_t> shown(static_cast<size_t>(width) * channels);
  {
    std::lock_guard lock(lock_);
    // While paused, lastStart_ is reused, so the same window is drawn again.
    if (!timing.Paused)
      lastStart_ = FindTrigger(samples_, StartIndex(writeIndex_, width, timing), channels);
    for (size_t i = 0; i < shown.size(); ++i)
      shown[i] = samples_[Wrap(static_cast<int64_t>(lastStart_) + static_cast<int64_t>(i))];
  }

  const Uint32 black = ff::SDL_MapRGB(surface->format, 0, 0, 0);
  const Uint32 white = ff::SDL_MapRGB(surface->format, 255, 255, 255);
  Fill(surface, left, top, width, height, black);

  const int h = height / channels;
  const int h2 = (h * 9) / 20;  // amplitude scale: a full-scale sample fills 90% of its band
  for (int ch = 0; ch < channels; ++ch) {
    const int y1 = top + ch * h + h / 2;
    for (int x = 0; x < width; ++x) {
      // Shifting by 15 scales a sample in -32768 to 32767 to plus or minus h2 pixels around the
      // band's centre line y1.
      int v = (shown[static_cast<size_t>(x) * channels + ch] * h2) >> 15;
      if (v < 0) {
        v = -v;
        // Negative samples are drawn upward from the centre line, positive ones downward.
        Fill(surface, left + x, y1 - v, 1, v, white);
      } else {
        Fill(surface, left + x, y1, 1, v, white);
      }
    }
  }
  // A one-pixel white line separates each channel's band from the next.
  for (int ch = 1; ch < channels; ++ch)
    Fill(surface, left, top + ch * h, width, 1, white);
  ff::SDL_UpdateRect(surface, left, top, width, height);
}
