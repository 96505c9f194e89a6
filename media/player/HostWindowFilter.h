#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWindow>

#include "media/player/PlayerConstants.h"

// Keeps the player's rules on the Qt window that hosts its SDL picture: a close request is
// ignored, a mouse button press activates the host's top-level window (the host widget takes the
// keyboard focus itself, see TPlayerHostWidget), and an expose asks the player to draw its
// picture again, since SDL does not see the host's exposes. Lives in the main thread.
class THostWindowFilter : public QObject {
 public:
  // Finds the Qt window with native id `handle` among the application's windows and filters its
  // events; null when the application has no such window (a foreign window, no GUI application).
  static THostWindowFilter* Install(player::TWindowHandle handle, std::function<void()> redraw);
  ~THostWindowFilter() override;

  // The size of the host window's client area in device pixels; 0 x 0 when it is gone.
  QSize ClientSize() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  THostWindowFilter(QWindow* window, std::function<void()> redraw);

  QPointer<QWindow> window_;
  std::function<void()> redraw_;
};
