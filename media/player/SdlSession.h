#pragma once

#include <cstdint>
#include <string>

// SDL 1.2 exists once per process; its only owner is this session, which starts it for the
// players and quits it when the last one has let it go. Start and Quit may come from any thread
// (they are serialised); the players start it from the main thread and hand their quits over to
// the main thread.
//
// SDL takes its drivers and the host window from the environment variables "SDL_AUDIODRIVER",
// "SDL_VIDEODRIVER" and "SDL_WINDOWID", read while it starts (it keeps pointing at the window
// id). They are put into the environment once, before main() (and so before any thread), as
// buffers of this session's; a start writes its values into those buffers, so the environment's
// list itself never changes while threads run (glibc's setenv and getenv are not safe against
// each other). Outside a start the drivers read as the process was started with them.
namespace sdl {

// A player's hold on the running SDL; 0 holds nothing.
using TSessionUse = uint64_t;

// Starts SDL (timer, audio and video) with the given drivers (null = the environment's choice)
// inside `window` (0 = a window of SDL's own), or joins the SDL already running, which keeps its
// drivers and window. Returns the caller's hold, or 0 with SDL's error text in `error`.
TSessionUse Start(const char* audioDriver, const char* videoDriver, unsigned long window,
                  std::string& error);
// Lets go of `use` (nothing for 0 or a hold let go of already); SDL quits with the last hold.
void Quit(TSessionUse use);
// Whether SDL runs now.
bool Running();

}  // namespace sdl
