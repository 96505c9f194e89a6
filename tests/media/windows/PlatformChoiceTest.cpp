/*
 * Tests the Qt platform choice on a table of environments and on this process's own environment.
 * The expected choice is xcb when a Wayland session type or socket comes with an X display and
 * QT_QPA_PLATFORM is unset. In every other case the result is empty and nothing is forced.
 */
#include "media/windows/PlatformChoice.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PlatformChoice, WaylandDesktopsRunTheWindowsThroughXWayland) {
  using TEnv = std::map<std::string, QByteArray>;
  const struct {
    const char* Case;
    TEnv Environment;
    const char* Platform;
  } cases[] = {
      {"GNOME on Wayland",
       {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       "xcb"},
      {"Wayland socket only", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "xcb"},
      {"session type only", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, "xcb"},
      {"the user's choice stands",
       {{"XDG_SESSION_TYPE", "wayland"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"DISPLAY", ":0"},
        {"QT_QPA_PLATFORM", "wayland"}},
       ""},
      {"offscreen stands",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}},
       ""},
      {"no XWayland", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, ""},
      {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, ""},
      {"a console", {{"XDG_SESSION_TYPE", "tty"}}, ""},
      {"nothing set", {}, ""},
  };
  for (const auto& c : cases) {
    // This lookup acts as the environment: a name missing from the case's map yields an empty
    // QByteArray, just as an unset variable would.
    const auto lookup = [&c](const char* name) {
      const auto it = c.Environment.find(name);
      return it == c.Environment.end() ? QByteArray() : it->second;
    };
    // An empty expected string means no platform is chosen.
    EXPECT_EQ(ChooseQtPlatform(lookup), QByteArray(c.Platform)) << c.Case;
  }
}

// The start-up's own call, on this process's environment.
TEST(PlatformChoice, TheChoiceGoesIntoTheEnvironment) {
  // The current value is saved here and written back at the end.
  const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
  qunsetenv("QT_QPA_PLATFORM");
  qputenv("XDG_SESSION_TYPE", "wayland");
  qputenv("WAYLAND_DISPLAY", "wayland-0");
  qputenv("DISPLAY", ":0");
  EXPECT_EQ(ApplyQtPlatformChoice(), "xcb");
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");

  // With the user's own setting present, the call returns empty and leaves the variable as it was.
  qputenv("QT_QPA_PLATFORM", "wayland");
  EXPECT_EQ(ApplyQtPlatformChoice(), "");
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");
  qputenv("QT_QPA_PLATFORM", saved);
}

}  // namespace
