/*
 * Decides the Qt platform from environment variables through a lookup that callers can replace,
 * then applies that decision to the real process environment.
 */
#include "media/windows/PlatformChoice.h"

#include <QtGlobal>

QByteArray ChooseQtPlatform(const std::function<QByteArray(const char* name)>& environment) {
  if (!environment("QT_QPA_PLATFORM").isEmpty())
    return {};
  const bool wayland =
      environment("XDG_SESSION_TYPE") == "wayland" || !environment("WAYLAND_DISPLAY").isEmpty();
  if (!wayland || environment("DISPLAY").isEmpty())
    return {};
  return QByteArrayLiteral("xcb");
}

QByteArray ApplyQtPlatformChoice() {
  const QByteArray platform =
      ChooseQtPlatform([](const char* name) { return qgetenv(name).trimmed(); });
  if (!platform.isEmpty())
    qputenv("QT_QPA_PLATFORM", platform);
  return platform;
}
