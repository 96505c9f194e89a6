#pragma once

#include <atomic>
#include <cstdint>

#include "media/engine/FFmpegApi.h"
#include "media/player/PlayerConstants.h"

class TPlaybackState;
struct TVideoPicture;

struct TDisplayRect {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  bool operator==(const TDisplayRect&) const = default;
};

// The player's SDL drawing surface (one per component) and what is drawn on it: pictures as YV12
// overlays centred with the right aspect ratio, bitmap subtitles blended into them, and the
// waveform of files without video.
//
// The properties may be read and written from any thread. Everything else runs on the play
// thread, which owns the surface (SDL video calls stay on that thread).
class TVideoDisplay {
 public:
  // > 0 forced, 0 the picture's own, < 0 fill the surface.
  float AspectRatio() const { return aspectRatio_.load(); }
  void SetAspectRatio(float value) { aspectRatio_ = value; }
  // The surface size asked for; 0 = the picture's.
  int ScreenWidth() const { return screenWidth_.load(); }
  int ScreenHeight() const { return screenHeight_.load(); }
  void SetScreenWidth(int value) { screenWidth_ = value; }
  void SetScreenHeight(int value) { screenHeight_ = value; }
  // Main thread, while no file plays: the host window (0 = SDL's own window) and whether
  // anything is shown at all.
  void SetHostWindow(player::TWindowHandle handle) { hostWindow_ = handle; }
  player::TWindowHandle HostWindow() const { return hostWindow_; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }

  // Opens (or, with `force`, reopens) the surface: ScreenWidth x ScreenHeight when ScreenWidth
  // > 0, else the video's size rounded down to even numbers, else 640 x 480. Returns 0, or -1
  // after logging "SDL: could not set video mode.".
  int OpenSurface(TPlaybackState& state, bool force);
  // Reopens the surface at a size the user gave the SDL window, which becomes the screen size.
  void Resize(TPlaybackState& state, int width, int height);
  // Draws the waveform (files without video) or `picture` when it has an overlay.
  void Display(TPlaybackState& state, TVideoPicture* picture);
  // SDL was shut down: the surface is gone.
  void Forget() { surface_ = nullptr; }
  SDL_Surface* Surface() const { return surface_; }

  // Where a picture goes on a display of the given size.
  static TDisplayRect PictureRect(float aspectRatio, AVRational sampleAspect, int pictureWidth,
                                  int pictureHeight, int displayWidth, int displayHeight);
  // A subtitle palette entry 0xAARRGGBB as 0xAAYYUUVV (CCIR 601, integer arithmetic).
  static uint32_t RgbaToAyuv(uint32_t argb);
  // Blends a bitmap subtitle rectangle whose palette was converted by RgbaToAyuv into a planar
  // YUV 4:2:0 picture (planes in the order Y, U, V).
  static void BlendSubtitle(uint8_t* const planes[3], const int pitches[3], int width, int height,
                            const AVSubtitleRect& rect);

 private:
  void ShowPicture(TPlaybackState& state, TVideoPicture& picture);
  void BlendQueuedSubtitle(TPlaybackState& state, TVideoPicture& picture);
  void DrawWaveform(TPlaybackState& state);

  std::atomic<float> aspectRatio_{0};
  std::atomic<int> screenWidth_{0};
  std::atomic<int> screenHeight_{0};
  player::TWindowHandle hostWindow_ = 0;
  bool disabled_ = false;
  SDL_Surface* surface_ = nullptr;  // owned by SDL; freed when SDL shuts down
};
