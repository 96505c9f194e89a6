#include "media/player/SdlSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "media/engine/FFmpegApi.h"

namespace sdl {
namespace {

constexpr char kName[] = "SDL_WINDOWID";
constexpr size_t kNameLength = sizeof kName - 1;
// "SDL_WINDOWID=<number>", or "SDL_WINDOWID_..." while no window is given: getenv matches the
// name and the '=' after it, so the variable is absent then. Only the characters from the '=' on
// ever change, and only SDL asks for this name (inside a start, under the session's lock).
char windowVariable[64] = "SDL_WINDOWID_";

struct TEnvironment {
  TEnvironment() {
    // A window id the process was started with stays what SDL uses for a start without one.
    if (const char* given = std::getenv(kName))
      inherited = given;
    putenv(windowVariable);
  }
  std::string inherited;
};

// Before main(), and so before any thread: the one change of the environment's list.
const TEnvironment environment;

std::mutex lock;             // guards uses and nextUse, and serialises SDL's start and quit
std::set<TSessionUse> uses;  // the holds let go of yet
TSessionUse nextUse = 1;     // never 0

void SetWindow(const char* value) {
  char* text = windowVariable + kNameLength;
  if (!value) {
    text[0] = '_';
    text[1] = '\0';
    return;
  }
  std::snprintf(text + 1, sizeof windowVariable - kNameLength - 1, "%s", value);
  text[0] = '=';
}

// SDL as far as it got; the subsystems started by name are not SDL_Init's to quit.
void QuitSdl() {
  ff::SDL_VideoQuit();
  ff::SDL_AudioQuit();
  ff::SDL_Quit();
}

bool StartSdl(const char* audioDriver, const char* videoDriver) {
  if (ff::SDL_Init(SDL_INIT_TIMER) < 0)
    return false;
  if (ff::SDL_AudioInit(audioDriver) < 0 || ff::SDL_VideoInit(videoDriver, 0) < 0) {
    QuitSdl();
    return false;
  }
  return true;
}

}  // namespace

TSessionUse Start(const char* audioDriver, const char* videoDriver, unsigned long window,
                  std::string& error) {
  std::lock_guard guard(lock);
  if (!uses.empty()) {
    uses.insert(nextUse);
    return nextUse++;
  }
  bool started;
  if (!window) {
    SetWindow(environment.inherited.empty() ? nullptr : environment.inherited.c_str());
    started = StartSdl(audioDriver, videoDriver);
  } else {
    // The id written the three ways SDL has been seen to need it.
    char forms[3][32];
    std::snprintf(forms[0], sizeof forms[0], "%lu", window);
    std::snprintf(forms[1], sizeof forms[1], "%u", static_cast<unsigned>(window));
    std::snprintf(forms[2], sizeof forms[2], "%ld", static_cast<long>(window));
    started = false;
    for (const char* form : forms) {
      SetWindow(form);
      if ((started = StartSdl(audioDriver, videoDriver)))
        break;
    }
  }
  if (!started) {
    error = ff::SDL_GetError();
    return 0;
  }
  uses.insert(nextUse);
  return nextUse++;
}

void Quit(TSessionUse use) {
  std::lock_guard guard(lock);
  if (uses.erase(use) && uses.empty())
    QuitSdl();
}

bool Running() {
  std::lock_guard guard(lock);
  return !uses.empty();
}

}  // namespace sdl
