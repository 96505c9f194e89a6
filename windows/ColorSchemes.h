#pragma once

#include <QColor>
#include <QString>

// The seven colour schemes of the windows, numbered 0 to 6 in the order of the "&Skin" menu.
// A scheme is applied to the whole application (palette and style sheet of QApplication), so
// every window takes the main window's scheme without code of its own. Main thread only.
class TColorSchemes {
 public:
  static constexpr int Count = 7;

  // "Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"; empty outside 0..6.
  static QString Name(int index);
  // The background of the file list's odd rows under scheme `index` (scheme 0's outside 0..6).
  static QColor StripeColor(int index);

  // The text colour of disabled controls, the same in every scheme.
  static QColor GrayText();

  // Applies scheme `index` to the application; a number outside 0..6 applies scheme 0.
  static void Apply(int index);
  // The scheme applied last (0 before any).
  static int Current();
};
