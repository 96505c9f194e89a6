// Compiled into every test program: runs headless unless the environment says otherwise, so a
// test program started by hand behaves as it does under CTest.
//
// TAVRIN_TEST_LOCALE=FOLDER/NAME runs the program in the compiled locale NAME found in FOLDER
// (made by localedef at the suite's start), as a desktop in that language would: the C library's
// locale comes from the environment, as a Qt application sets it.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void UseTestLocale(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::fprintf(stderr, "TAVRIN_TEST_LOCALE must be FOLDER/NAME, not %s\n", path.c_str());
    std::abort();
  }
  setenv("LOCPATH", path.substr(0, slash).c_str(), 1);
  setenv("LC_ALL", path.substr(slash + 1).c_str(), 1);
  // A run that silently stayed in the C locale would prove nothing.
  if (!std::setlocale(LC_ALL, "") || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    std::fprintf(stderr, "the test locale %s is missing or has no decimal comma\n", path.c_str());
    std::abort();
  }
}

struct THeadlessDefaults {
  THeadlessDefaults() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (const char* locale = std::getenv("TAVRIN_TEST_LOCALE"); locale && *locale)
      UseTestLocale(locale);
  }
};

const THeadlessDefaults headlessDefaults;

}  // namespace
