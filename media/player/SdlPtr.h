#pragma once

// Owning pointers for SDL objects; each frees its object through the loader's entry points.

#include <memory>

#include "media/engine/FFmpegApi.h"

namespace sdlptr {

struct OverlayDeleter {
  void operator()(SDL_Overlay* overlay) const { ff::SDL_FreeYUVOverlay(overlay); }
};

}  // namespace sdlptr

// A YUV overlay. Created and freed on the thread that owns the SDL surface.
using SDLOverlayPtr = std::unique_ptr<SDL_Overlay, sdlptr::OverlayDeleter>;
