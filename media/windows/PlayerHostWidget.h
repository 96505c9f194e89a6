#pragma once

#include <QWidget>

#include "media/player/PlayerConstants.h"

// A widget to host the player's picture: a native window of its own whose id is handed to the
// player (Handle()), which Qt never paints (SDL draws into it from the play thread). A click
// gives it the keyboard focus.
class TPlayerHostWidget : public QWidget {
 public:
  explicit TPlayerHostWidget(QWidget* parent = nullptr);

  // The native window id for TCustomPlayer::Open (creates the native window when needed).
  player::TWindowHandle Handle();

  // The size of `widget` in device pixels, as SDL sizes its surface: on a screen scaled by 1.5
  // or 2 (QT_SCALE_FACTOR, the desktop's scaling) a widget's own size is in logical pixels.
  static QSize DeviceSize(const QWidget& widget);

  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};
