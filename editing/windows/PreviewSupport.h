#pragma once

#include <cstdint>

#include <QString>

#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QRect;
class QWidget;
class TCustomPlayer;
class TSeekBar;

// Steps the three editing windows take alike with their preview player. Main thread only.
namespace PreviewSupport {

// The player's libraries: true when loaded already or loaded now from `folder`.
bool LoadLibraries(TCustomPlayer& player, const QString& folder);
// A freshly opened file on the seek bar: no tick marks, Max = the bar's width in pixels, an empty
// selection, the handle shown only when `showThumb`, at 0 (nothing is sought).
void ResetSeekBar(TSeekBar& bar, int tickFrequency, bool showThumb);
// The labels under the seek bar: "Duration:    " and
// "Time:    " (four blanks) before a time text.
QString DurationText(int64_t microseconds);
QString PositionText(int64_t microseconds);

// Controls placed at fixed positions, as the windows lay them out.
QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& at);
QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent, const QRect& at);
// The trim and crop windows' frame: 615 x 435 with one tab of `tabWidth` on the left, whose page
// is returned, and the bottom row "&Default" (`reset`), "Ok" (`ok`) and "Cancel" (rejects).
QWidget* MakeSmallWindow(QDialog& window, const char* name, const QString& caption, int tabWidth,
                         const std::function<void()>& reset, const std::function<void()>& ok);

// The seek bar, the play and pause buttons and the two labels under the preview of the trim and
// watermark windows, which handle them alike: the bar seeks when the left button is released
// over it and otherwise follows the playback.
class TTransport {
 public:
  TTransport(TCustomPlayer& player, TSeekBar& bar, QPushButton& play, QPushButton& pause,
             QLabel& time, QLabel& length);

  int64_t Duration() const { return duration_; }
  // OnFileOpen: the duration, the labels and a fresh bar.
  void FileOpened(int64_t duration);
  // OnPosition.
  void Position(int64_t position);
  // OnState with psEnd: back to the start, paused, the bar disabled and cleared.
  void Ended();
  // After a successful open: playing.
  void Playing();
  void Play();
  void Pause();

 private:
  TCustomPlayer& player_;
  TSeekBar& bar_;
  QPushButton& play_;
  QPushButton& pause_;
  QLabel& time_;
  QLabel& length_;
  int64_t duration_ = 0;
};

}  // namespace PreviewSupport
