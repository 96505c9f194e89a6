/*
 * Shared preview plumbing for the editing windows. Free helpers build the fixed-layout dialog
 * frame, the labels and the buttons, and format the time labels. TTransport ties one player to a
 * seek bar, play and pause buttons and two labels. A window calls FileOpened on the player's open
 * report, Position on each position report and Ended at the end state. The transport seeks only on
 * the bar's Released signal; every other bar move goes through the silent Place.
 */
#include "editing/windows/PreviewSupport.h"

#include <algorithm>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "editing/EditRules.h"
#include "editing/windows/SeekBar.h"
#include "media/player/CustomPlayer.h"

namespace PreviewSupport {

bool LoadLibraries(TCustomPlayer& player, const QString& folder) {
  // Short-circuits: a player whose libraries are already loaded is not asked to load again, so
  // `folder` is used only when nothing is loaded yet.
  return player.AVLibLoaded() || player.LoadAVLib(folder);
}

void ResetSeekBar(TSeekBar& bar, int tickFrequency, bool showThumb) {
  bar.setTickInterval(tickFrequency);
  bar.setTickPosition(QSlider::NoTicks);
  // One slider value per pixel of the bar's current width, with a page a tenth of that but at
  // least 1. A 370-pixel bar gives 0..370 with a page of 37; a 5-pixel bar gets a page of 1.
  bar.setRange(0, bar.width());
  bar.setPageStep(std::max(1, bar.width() / 10));
  bar.ClearSelection();
  bar.SetThumbVisible(showThumb);
  // Place, not setValue, so the reset is not reported and nothing seeks.
  bar.Place(0);
}

QString DurationText(int64_t microseconds) {
  return QStringLiteral("Duration:    ") + EditRules::TimeText(microseconds);
}

QString PositionText(int64_t microseconds) {
  return QStringLiteral("Time:    ") + EditRules::TimeText(microseconds);
}

QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& at) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(at);
  return label;
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent, const QRect& at) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(at);
  return button;
}

QWidget* MakeSmallWindow(QDialog& window, const char* name, const QString& caption, int tabWidth,
                         const std::function<void()>& reset, const std::function<void()>& ok) {
  window.setObjectName(QString::fromLatin1(name));
  window.setWindowTitle(caption);
  window.setFixedSize(615, 435);
  auto* tabs = new QTabWidget(&window);
  tabs->setGeometry(8, 8, tabWidth, 370);
  auto* page = new QWidget;
  tabs->addTab(page, caption);
  auto* btnDefault =
      MakeButton(QStringLiteral("&Default"), "btnDefault", &window, QRect(8, 398, 80, 26));
  auto* btnOkay = MakeButton(QStringLiteral("Ok"), "btnOk", &window, QRect(430, 398, 80, 26));
  auto* btnCancel =
      MakeButton(QStringLiteral("Cancel"), "btnCancel", &window, QRect(520, 398, 80, 26));
  // Each connection uses the window as its context, so it ends when the window is destroyed.
  QObject::connect(btnDefault, &QPushButton::clicked, &window, reset);
  QObject::connect(btnOkay, &QPushButton::clicked, &window, ok);
  QObject::connect(btnCancel, &QPushButton::clicked, &window, &QDialog::reject);
  return page;
}

TTransport::TTransport(TCustomPlayer& player, TSeekBar& bar, QPushButton& play, QPushButton& pause,
                       QLabel& time, QLabel& length)
    : player_(player), bar_(bar), play_(play), pause_(pause), time_(time), length_(length) {
  // The lambdas capture this, so the transport must outlive the bar and the buttons they are
  // connected to.
  QObject::connect(&bar_, &TSeekBar::Released, &bar_, [this](int value) {
    player_.Seek(EditRules::SeekTime(value, bar_.maximum(), duration_), 0, false);
  });
  QObject::connect(&play_, &QPushButton::clicked, &play_, [this] { Play(); });
  QObject::connect(&pause_, &QPushButton::clicked, &pause_, [this] { Pause(); });
}

void TTransport::FileOpened(int64_t duration) {
  duration_ = duration;
  length_.setText(DurationText(duration_));
  time_.setText(QStringLiteral("0.0"));
  // The handle is shown only for a positive duration; a duration of zero or less hides it.
  ResetSeekBar(bar_, 1, duration_ > 0);
}

void TTransport::Position(int64_t position) {
  time_.setText(PositionText(position));
  // The handle follows the playback, except under the user's mouse.
  if (!bar_.Dragging())
    bar_.Place(EditRules::BarPosition(position, bar_.maximum(), duration_));
}

void TTransport::Ended() {
  // The bar is rewound silently first, then the player goes back to 0 and pauses. The disabled bar
  // takes no seeks until Playing enables it again.
  bar_.Place(0);
  player_.Seek(0, sfAny, false);
  player_.Pause();
  play_.setEnabled(true);
  pause_.setEnabled(false);
  bar_.ClearSelection();
  bar_.setEnabled(false);
}

void TTransport::Playing() {
  play_.setEnabled(false);
  pause_.setEnabled(true);
  bar_.setEnabled(true);
}

void TTransport::Play() {
  player_.Resume();
  Playing();
}

void TTransport::Pause() {
  player_.Pause();
  // The bar stays enabled, so a paused preview can still be sought.
  pause_.setEnabled(false);
  play_.setEnabled(true);
}

}  // namespace PreviewSupport
