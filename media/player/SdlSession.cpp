#include "media/player/SdlSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "media/engine/FFmpegApi.h"

namespace sdl {
namespace {

// A variable SDL reads while it starts, held in a buffer of ours that is put into the environment
// once: "NAME=value", or "#AME=..." while it has no value (getenv matches the whole name, so the
// variable is absent then). The buffer always holds its '=': putenv takes a string without one as
// an order to remove the variable, and the buffer would never reach the environment. Only the
// first character and the characters after the '=' ever change, and only SDL asks for these names
// (inside a start, under the session's lock).
class TOwnVariable {
 public:
  explicit TOwnVariable(const char* name) : length_(std::strlen(name)), first_(name[0]) {
    std::memcpy(buffer_, name, length_);
    buffer_[length_] = '=';
    // What the process was started with stays the default.
    if (const char* given = std::getenv(name)) {
      inherited_ = given;
      hadValue_ = true;
    }
    Restore();
    putenv(buffer_);
  }
  // Null: absent.
  void Write(const char* value) {
    if (!value) {
      buffer_[0] = kHidden;
      return;
    }
    std::snprintf(buffer_ + length_ + 1, sizeof buffer_ - length_ - 1, "%s", value);
    buffer_[0] = first_;
  }
  void Restore() { Write(hadValue_ ? inherited_.c_str() : nullptr); }

 private:
  // No variable's name starts with it, so a hidden one matches no name asked for.
  static constexpr char kHidden = '#';
  char buffer_[256] = {};
  size_t length_;
  char first_;
  std::string inherited_;
  bool hadValue_ = false;
};

// Before main(), and so before any thread: the one change of the environment's list.
TOwnVariable audioDriverVariable("SDL_AUDIODRIVER");
TOwnVariable videoDriverVariable("SDL_VIDEODRIVER");
TOwnVariable windowVariable("SDL_WINDOWID");

// SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO.
constexpr Uint32 kSdlInitFlags = 49;

std::mutex lock;             // guards uses and nextUse, and serialises SDL's start and quit
std::set<TSessionUse> uses;  // the holds let go of yet
TSessionUse nextUse = 1;     // never 0

// A named driver, else what the process's environment said, else SDL's own choice.
void NameDriver(TOwnVariable& variable, const char* name) {
  if (name)
    variable.Write(name);
  else
    variable.Restore();
}

}  // namespace

TSessionUse Start(const char* audioDriver, const char* videoDriver, unsigned long window,
                  std::string& error) {
  std::lock_guard guard(lock);
  if (!uses.empty()) {
    uses.insert(nextUse);
    return nextUse++;
  }
  NameDriver(audioDriverVariable, audioDriver);
  NameDriver(videoDriverVariable, videoDriver);
  if (window) {
    char id[32];
    std::snprintf(id, sizeof id, "%lu", window);
    windowVariable.Write(id);
  } else {
    windowVariable.Restore();
  }
  const bool started = ff::SDL_Init(kSdlInitFlags) >= 0;
  // SDL has read the drivers (it keeps pointing at the window id, which stays).
  audioDriverVariable.Restore();
  videoDriverVariable.Restore();
  if (!started) {
    error = ff::SDL_GetError();
    ff::SDL_Quit();
    return 0;
  }
  uses.insert(nextUse);
  return nextUse++;
}

void Quit(TSessionUse use) {
  std::lock_guard guard(lock);
  if (uses.erase(use) && uses.empty())
    ff::SDL_Quit();
}

bool Running() {
  std::lock_guard guard(lock);
  return !uses.empty();
}

}  // namespace sdl
