// Compiled into every test program: runs headless unless the environment says otherwise, so a
// test program started by hand behaves as it does under CTest.

#include <cstdlib>

namespace {

struct THeadlessDefaults {
  THeadlessDefaults() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
};

const THeadlessDefaults headlessDefaults;

}  // namespace
