#pragma once

#include <functional>

#include <QByteArray>

// The Qt platform plug-in for the windows, decided before the application object exists.
//
// The preview draws with SDL 1.2 into a widget's X window, which only Qt's xcb platform has. On a
// Wayland desktop (Debian's GNOME by default) Qt would choose its wayland platform, where the
// preview could only open a window of its own; the windows run through XWayland instead. A
// platform the user chose (QT_QPA_PLATFORM) stands, and without an X display (no XWayland) Qt's
// own choice stands too.

// "xcb" when the desktop is Wayland (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set), an X
// display is there (DISPLAY) and QT_QPA_PLATFORM is empty; "" otherwise. `environment` gives a
// variable's value ("" when unset).
QByteArray ChooseQtPlatform(const std::function<QByteArray(const char* name)>& environment);

// Sets QT_QPA_PLATFORM from the process environment as ChooseQtPlatform decides; returns the
// platform set ("" when Qt's own choice stands). Call before creating the QApplication.
QByteArray ApplyQtPlatformChoice();
