/*
 * Draws on the play thread's SDL surface. OpenSurface and Resize set the video mode and copy the
 * resulting size into the state's DisplayWidth and DisplayHeight, which every later placement
 * uses. Display opens the surface if there is none yet, then either draws the audio waveform or
 * shows a picture's overlay. Showing a picture blends the due subtitle into the overlay under the
 * subpicture queue's lock, centres it with PictureRect, paints the borders black and hands the
 * overlay to SDL. RgbaToAyuv and BlendSubtitle are pure arithmetic on palettes and planes and need
 * no surface.
 */
#include "media/player/VideoDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/player/PlaybackState.h"

namespace {

// SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RESIZABLE | SDL_HWACCEL.
constexpr Uint32 kSurfaceFlags = 277;
constexpr char kCaption[] = "FFPlayer";

// SDL's "dummy" video driver gives 8-bit surfaces by default, on which overlays fail.
int SurfaceDepth() {
  // Zero-filled, so the comparison fails cleanly when the driver name cannot be read.
  char name[32] = {};
  if (ff::SDL_VideoDriverName(name, sizeof name) && std::strcmp(name, "dummy") == 0)
    return 32;
  // A depth of 0 lets SDL keep the display's current depth.
  return 0;
}

// Paints the parts of the surface around `place` black: what the host window showed before (a
// dialog that covered it, an earlier picture of another shape) must not stay beside the picture.
void FillBorders(SDL_Surface* surface, const TDisplayRect& place) {
  const Uint32 black = ff::SDL_MapRGB(surface->format, 0, 0, 0);
  // Top, bottom, left and right bars; the side bars span only the picture's rows, so the corners
  // are painted once, by the top and bottom bars.
  const TDisplayRect bars[] = {
      {0, 0, surface->w, place.Y},
      {0, place.Y + place.H, surface->w, surface->h - place.Y - place.H},
      {0, place.Y, place.X, place.H},
      {place.X + place.W, place.Y, surface->w - place.X - place.W, place.H},
  };
  for (const TDisplayRect& bar : bars) {
    // A picture that fills the surface in one direction gives zero-width bars, which are skipped.
    if (bar.W <= 0 || bar.H <= 0)
      continue;
    SDL_Rect rect{static_cast<Sint16>(bar.X), static_cast<Sint16>(bar.Y),
                  static_cast<Uint16>(bar.W), static_cast<Uint16>(bar.H)};
    ff::SDL_FillRect(surface, &rect, black);
    ff::SDL_UpdateRect(surface, bar.X, bar.Y, bar.W, bar.H);
  }
}

// ((old << s) * (255 - a) + new * a) / (255 << s)
int Blend(int alpha, int oldValue, int newValue, int shift) {
  // With shift s, newValue is a sum of 2^s samples, and dividing by 255 << s averages them. For
  // example, alpha 255 gives newValue >> s, and alpha 0 gives oldValue.
  return ((oldValue << shift) * (255 - alpha) + newValue * alpha) / (255 << shift);
}

}  // namespace

int TVideoDisplay::OpenSurface(TPlaybackState& state, bool force) {
  int width = 640;
  int height = 480;
  if (ScreenWidth() > 0) {
    width = ScreenWidth();
    height = ScreenHeight();
  } else if (state.Video.OutputWidth() > 0) {
    // Clearing the low bit rounds the size down to even, since 4:2:0 chroma covers 2 x 2 pixels.
    // For example, 853 x 481 becomes 852 x 480.
    width = state.Video.OutputWidth() & ~1;
    height = state.Video.OutputHeight() & ~1;
  }
  // Without force, nothing is reopened when both the surface and the recorded display size already
  // match.
  if (!force && surface_ && surface_->w == width && surface_->h == height &&
      state.DisplayWidth == width && state.DisplayHeight == height)
    return 0;
  surface_ = ff::SDL_SetVideoMode(width, height, SurfaceDepth(), kSurfaceFlags);
  if (!surface_) {
    state.Host.Log(llError, "SDL: could not set video mode.");
    return -1;
  }
  // Only SDL's own window gets a caption; a host window keeps its own.
  if (!hostWindow_)
    ff::SDL_WM_SetCaption(kCaption, kCaption);
  state.DisplayWidth = surface_->w;
  state.DisplayHeight = surface_->h;
  return 0;
}

void TVideoDisplay::Resize(TPlaybackState& state, int width, int height) {
  surface_ = ff::SDL_SetVideoMode(width, height, SurfaceDepth(), kSurfaceFlags);
  if (!surface_) {
    state.Host.Log(llError, "SDL: could not set video mode.");
    return;
  }
  // The user's size becomes the screen size, so later OpenSurface calls keep it rather than going
  // back to the video's size.
  SetScreenWidth(surface_->w);
  SetScreenHeight(surface_->h);
  state.DisplayWidth = surface_->w;
  state.DisplayHeight = surface_->h;
}

void TVideoDisplay::Display(TPlaybackState& state, TVideoPicture* picture) {
  if (disabled_)
    return;
  if (!surface_ && OpenSurface(state, false) < 0)
    return;
  // Waveform mode 1 wins over video whenever audio is open, even if a picture is queued.
  if (state.Audio.IsOpen() && state.WaveformMode == 1)
    DrawWaveform(state);
  else if (state.Video.IsOpen() && picture && picture->Overlay)
    ShowPicture(state, *picture);
}

void TVideoDisplay::ShowPicture(TPlaybackState& state, TVideoPicture& picture) {
  // The subtitle is written into the overlay's pixels before it is shown.
  BlendQueuedSubtitle(state, picture);
  const AVRational sampleAspect =
      picture.Frame ? picture.Frame->sample_aspect_ratio : AVRational{0, 1};
  const TDisplayRect place = PictureRect(AspectRatio(), sampleAspect, picture.Width, picture.Height,
                                         state.DisplayWidth, state.DisplayHeight);
  SDL_Rect rect{static_cast<Sint16>(place.X), static_cast<Sint16>(place.Y),
                static_cast<Uint16>(place.W), static_cast<Uint16>(place.H)};
  FillBorders(surface_, place);
  ff::SDL_DisplayYUVOverlay(picture.Overlay.get(), &rect);
  state.PictureShown = true;
}

void TVideoDisplay::BlendQueuedSubtitle(TPlaybackState& state, TVideoPicture& picture) {
  TSubpictureQueue& queue = state.Subpictures;
  std::lock_guard lock(queue.Lock());
  if (queue.Count == 0)
    return;
  TSubPicture& sub = queue.Slots[queue.ReadIndex];
  // The subtitle waits until this picture reaches its start time (Pts plus start_display_time in
  // milliseconds).
  if (picture.Pts < sub.Pts + sub.Sub.start_display_time / 1000.0)
    return;
  SDL_Overlay* overlay = picture.Overlay.get();
  ff::SDL_LockYUVOverlay(overlay);
  // The planes are reordered to Y, U, V, as BlendSubtitle expects: a YV12 overlay stores V in
  // pixels[1] and U in pixels[2].
  uint8_t* const planes[3] = {overlay->pixels[0], overlay->pixels[2], overlay->pixels[1]};
  const int pitches[3] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1]};
  for (unsigned i = 0; i < sub.Sub.num_rects; ++i)
    BlendSubtitle(planes, pitches, picture.Width, picture.Height, *sub.Sub.rects[i]);
  ff::SDL_UnlockYUVOverlay(overlay);
}

void TVideoDisplay::DrawWaveform(TPlaybackState& state) {
  TWaveform::TTiming timing;
  timing.Channels = state.Audio.Channels();
  timing.SampleRate = state.Audio.SampleRate();
  timing.BytesLeft = state.Audio.BytesLeft();
  const int64_t last = state.Host.LastAudioCallbackTime();
  // -1 means no audio callback has run yet; StartIndex then makes no correction for elapsed time.
  timing.SinceCallbackUs = last ? WallClockUs() - last : -1;
  timing.Paused = state.Paused;
  state.Waveform.Draw(surface_, 0, 0, state.DisplayWidth, state.DisplayHeight, timing);
}

TDisplayRect TVideoDisplay::PictureRect(float aspectRatio, AVRational sampleAspect,
                                        int pictureWidth, int pictureHeight, int displayWidth,
                                        int displayHeight) {
  double aspect;
  if (aspectRatio > 0) {
    aspect = aspectRatio;
  } else if (aspectRatio < 0 && displayWidth > 0 && displayHeight > 0) {
    aspect = static_cast<double>(displayWidth) / displayHeight;
  } else {
    // An unknown or non-positive sample aspect counts as square pixels.
    double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
    if (sar <= 0)
      sar = 1.0;
    aspect = pictureHeight > 0 ? sar * pictureWidth / pictureHeight : 1.0;
  }
  if (aspect <= 0)
    aspect = 1.0;
  TDisplayRect rect;
  rect.H = displayHeight;
  // The rectangle is fitted to the full height first, then to the width if it is too wide. For
  // example, a 1280 x 720 picture with square pixels on 800 x 600 gives aspect 1.778 and W 1066,
  // which is more than 800. So W becomes 800, H becomes 450, X is 0 and Y is 75.
  rect.W = static_cast<int>(std::lrint(rect.H * aspect)) & ~1;
  if (rect.W > displayWidth) {
    rect.W = displayWidth;
    rect.H = static_cast<int>(std::lrint(rect.W / aspect)) & ~1;
  }
  rect.X = (displayWidth - rect.W) / 2;
  rect.Y = (displayHeight - rect.H) / 2;
  return rect;
}

uint32_t TVideoDisplay::RgbaToAyuv(uint32_t argb) {
  const int a = (argb >> 24) & 0xff;
  const int r = (argb >> 16) & 0xff;
  const int g = (argb >> 8) & 0xff;
  const int b = argb & 0xff;
  // Traced: white 0xFFFFFFFF gives Y 235, U 128, V 128; black gives Y 16, U 128, V 128. The +511
  // and >> 10 keep the arithmetic in integers.
  const int y = (263 * r + 516 * g + 100 * b + 16896) >> 10;
  const int u = ((-152 * r - 298 * g + 450 * b + 511) >> 10) + 128;
  const int v = ((450 * r - 377 * g - 73 * b + 511) >> 10) + 128;
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y) << 16 |
         static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v);
}

void TVideoDisplay::BlendSubtitle(uint8_t* const planes[3], const int pitches[3], int width,
                                  int height, const AVSubtitleRect& rect) {
  // Text subtitles and rectangles without pixels or palette are left alone.
  if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1] || width <= 0 || height <= 0)
    return;
  // Clamp the size to the picture first, then the position so that it lies inside.
  const int w = std::clamp(rect.w, 0, width);
  const int h = std::clamp(rect.h, 0, height);
  // The position is clamped after the size, so an 800-wide rectangle at x 100 on a 720-wide
  // picture becomes 720 wide at x 0.
  const int x0 = std::clamp(rect.x, 0, width - w);
  const int y0 = std::clamp(rect.y, 0, height - h);
  // data[1] holds the palette already converted to AYUV, indexed by the byte values in data[0].
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  const auto colour = [&](int x, int y) {
    return palette[rect.data[0][static_cast<ptrdiff_t>(y) * rect.linesize[0] + x]];
  };

  for (int y = 0; y < h; ++y) {
    uint8_t* luma = planes[0] + static_cast<ptrdiff_t>(y0 + y) * pitches[0] + x0;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      // Luma uses one pixel per sample, so the shift is 0.
      luma[x] = static_cast<uint8_t>(Blend(c >> 24, luma[x], (c >> 16) & 0xff, 0));
    }
  }

  // Chroma has half the resolution: each chroma sample takes the sums over the (up to 2 x 2)
  // covered pixels, with a shift of 2, 1 or 0 for 4, 2 or 1 pixels.
  for (int cy = y0 / 2; cy <= (y0 + h - 1) / 2 && h > 0; ++cy) {
    for (int cx = x0 / 2; cx <= (x0 + w - 1) / 2 && w > 0; ++cx) {
      int alphaSum = 0, uSum = 0, vSum = 0, pixels = 0;
      for (int py = 2 * cy; py <= 2 * cy + 1; ++py) {
        for (int px = 2 * cx; px <= 2 * cx + 1; ++px) {
          // Pixels of the 2 x 2 block that lie outside the rectangle are skipped. A rectangle
          // covers 1, 2 or 4 pixels of a block, never 3.
          if (px < x0 || px >= x0 + w || py < y0 || py >= y0 + h)
            continue;
          const uint32_t c = colour(px - x0, py - y0);
          alphaSum += c >> 24;
          uSum += (c >> 8) & 0xff;
          vSum += c & 0xff;
          ++pixels;
        }
      }
      const int shift = pixels == 4 ? 2 : pixels == 2 ? 1 : 0;
      // Alpha is always divided by 4, so partly covered chroma samples at the rectangle's edge
      // blend more weakly.
      const int alpha = alphaSum >> 2;
      uint8_t* u = planes[1] + static_cast<ptrdiff_t>(cy) * pitches[1] + cx;
      uint8_t* v = planes[2] + static_cast<ptrdiff_t>(cy) * pitches[2] + cx;
      *u = static_cast<uint8_t>(Blend(alpha, *u, uSum, shift));
      *v = static_cast<uint8_t>(Blend(alpha, *v, vSum, shift));
    }
  }
}
