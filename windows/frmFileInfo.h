#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TFFEncoder;

// The "File infomation" window: the name, duration and container format of a listed file and
// the main facts of its first video and first audio stream, read through the media probe. Opened
// modally from the file list's "Video Infomation" command; created once and reused. Every
// showing starts from empty boxes, so a file without video (or without audio) shows those boxes
// empty rather than another file's values. Main thread; the codec libraries must be loaded.
class TfrmFileInfo : public QDialog {
  Q_OBJECT

 public:
  static constexpr int WindowWidth = 420;
  static constexpr int WindowHeight = 460;

  explicit TfrmFileInfo(QWidget* parent = nullptr);
  ~TfrmFileInfo() override;

  // Fills the window with the facts of `sourceFile`; an empty name (an empty list) leaves every
  // label and box empty, as does a file that cannot be opened.
  void ShowFile(const QString& sourceFile);

  // The file name as shown: whole below 46 characters, else its first 40 characters, "..", its
  // extension (with the dot) and two blanks.
  static QString ShortName(const QString& path);
  // "83.250 Second": whole seconds and milliseconds of a duration in microseconds (unknown: 0).
  static QString DurationText(int64_t microseconds);
  // The audio codec in a probe's information text: what follows the first "Audio: " up to the
  // next "," (or the line's end).
  static QString AudioFormatFrom(const QString& infoText);
  // "25" for 25/1, "29.97" for 30000/1001; empty when unknown.
  static QString FrameRateText(int numerator, int denominator);
  // The number of pictures in `microseconds` at numerator/denominator pictures a second, to the
  // nearest whole picture; -1 when either is unknown.
  static int64_t TotalFrames(int64_t microseconds, int numerator, int denominator);

  QLabel* SourceNameLabel() const { return lblSourceName_; }
  QLabel* FileLengthLabel() const { return lblFileLength_; }
  QLineEdit* FormatBox() const { return edtFormat_; }
  QLineEdit* ResolutionBox() const { return edtResloution_; }
  QLineEdit* FrameRateBox() const { return edtFrameRate_; }
  QLineEdit* TotalFrameBox() const { return edtTotalFrame_; }
  QLineEdit* BitRateBox() const { return edtBitRate_; }
  QLineEdit* AudioFormatBox() const { return edtAudioForamt_; }
  QLineEdit* SampleRateBox() const { return edtSampleRate_; }
  QLineEdit* ChannelBox() const { return edtChannel_; }
  QLineEdit* AudioBitRateBox() const { return edtAudioBitRate_; }
  QPushButton* OkButton() const { return btn1_; }

 private:
  void BuildControls();
  void Clear();
  void ReleaseFile();

  // Opens the file: one task of its own (whose probe gives the stream facts) and its own probe
  // (the format name and the information text).
  std::unique_ptr<TFFEncoder> encoder_;

  QLabel* lblSourceName_;
  QLabel* lblFileLength_;
  QLineEdit* edtFormat_;
  QLineEdit* edtResloution_;
  QLineEdit* edtFrameRate_;
  QLineEdit* edtTotalFrame_;
  QLineEdit* edtBitRate_;
  QLineEdit* edtAudioForamt_;
  QLineEdit* edtSampleRate_;
  QLineEdit* edtChannel_;
  QLineEdit* edtAudioBitRate_;
  QPushButton* btn1_;
};
