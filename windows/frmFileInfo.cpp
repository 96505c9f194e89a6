/*
 * Implements the file information dialog, a fixed-size window of labels and read-only boxes filled
 * from a file opened through an encoder of its own. ShowFile empties every field and releases the
 * previous file. It then adds the new file as a task to read its stream facts, and loads it into
 * the encoder's probe for the container format, duration and information text. Every close of the
 * dialog releases the file again through the finished signal. The static helpers only turn raw
 * values into the text that is shown and keep no state.
 */
#include "windows/frmFileInfo.h"

#include <cmath>

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "media/engine/AVProbe.h"
#include "media/engine/FFEncoder.h"

namespace {

// A read-only box after its caption, one row of a group.
QLineEdit* AddRow(QGroupBox* group, const char* caption, const char* name, int row) {
  // Rows sit 28 pixels apart, starting 24 below the group's top, so row 3 is at 108. The caption
  // column is 100 wide and the box starts at 120.
  const int top = 24 + row * 28;
  auto* label = new QLabel(QString::fromLatin1(caption), group);
  label->setGeometry(16, top, 100, 22);
  auto* box = new QLineEdit(group);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(true);
  box->setGeometry(120, top, 250, 22);
  return box;
}

QString Number(int64_t value) {
  return QString::number(value);
}

}  // namespace

TfrmFileInfo::TfrmFileInfo(QWidget* parent)
    : QDialog(parent), encoder_(std::make_unique<TFFEncoder>()) {
  setObjectName(QStringLiteral("frmFileInfo"));
  setWindowTitle(QStringLiteral("File infomation"));
  setFixedSize(WindowWidth, WindowHeight);
  BuildControls();
  // Closing, by Ok or the close box, lets the file go.
  connect(this, &QDialog::finished, this, &TfrmFileInfo::ReleaseFile);
}

TfrmFileInfo::~TfrmFileInfo() = default;

void TfrmFileInfo::BuildControls() {
  auto* nameCaption = new QLabel(QStringLiteral("File Name:"), this);
  nameCaption->setGeometry(16, 16, 70, 20);
  lblSourceName_ = new QLabel(this);
  lblSourceName_->setObjectName(QStringLiteral("lblSourceName"));
  lblSourceName_->setGeometry(90, 16, 270, 20);
  auto* lengthCaption = new QLabel(QStringLiteral("Duration:"), this);
  lengthCaption->setGeometry(16, 42, 70, 20);
  lblFileLength_ = new QLabel(this);
  lblFileLength_->setObjectName(QStringLiteral("lblFileLength"));
  lblFileLength_->setGeometry(90, 42, 270, 20);

  auto* video = new QGroupBox(QStringLiteral("Video "), this);
  video->setGeometry(16, 72, 388, 170);
  edtFormat_ = AddRow(video, "Format:", "edtFormat", 0);
  edtResloution_ = AddRow(video, "Resloution:", "edtResloution", 1);
  edtFrameRate_ = AddRow(video, "Frame Rate:", "edtFrameRate", 2);
  edtTotalFrame_ = AddRow(video, "Total Frame:", "edtTotalFrame", 3);
  edtBitRate_ = AddRow(video, "Bit Rate:", "edtBitRate", 4);

  auto* audio = new QGroupBox(QStringLiteral("Audio"), this);
  audio->setGeometry(16, 252, 388, 142);
  edtAudioForamt_ = AddRow(audio, "Format:", "edtAudioForamt", 0);
  edtSampleRate_ = AddRow(audio, "Sample Rate:", "edtSampleRate", 1);
  edtChannel_ = AddRow(audio, "Channel:", "edtChannel", 2);
  edtAudioBitRate_ = AddRow(audio, "Bit Rate:", "edtAudioBitRate", 3);

  btn1_ = new QPushButton(QStringLiteral("&Ok"), this);
  btn1_->setObjectName(QStringLiteral("btn1"));
  btn1_->setGeometry(165, 410, 90, 30);
  btn1_->setDefault(true);
  connect(btn1_, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmFileInfo::Clear() {
  lblSourceName_->clear();
  lblFileLength_->clear();
  for (QLineEdit* box : {edtFormat_, edtResloution_, edtFrameRate_, edtTotalFrame_, edtBitRate_,
                         edtAudioForamt_, edtSampleRate_, edtChannel_, edtAudioBitRate_})
    box->clear();
}

void TfrmFileInfo::ReleaseFile() {
  // Both the task and the probe hold the file, and each one is dropped here.
  encoder_->ClearTasks();
  encoder_->Probe().CloseFile();
}

void TfrmFileInfo::ShowFile(const QString& sourceFile) {
  Clear();
  // Releasing before opening means a failed open leaves neither the fields nor the engine holding
  // anything of the previous file.
  ReleaseFile();
  if (sourceFile.isEmpty())
    return;
  const int task = encoder_->AddTask(sourceFile);
  // A negative task index means the file was not taken, and no stream probe is asked for.
  TAVProbe* streams = task >= 0 ? encoder_->AVProbes(task, 0) : nullptr;
  TAVProbe& file = encoder_->Probe();
  // Either failure returns with every field empty, because Clear already ran.
  if (streams == nullptr || !file.LoadFile(sourceFile))
    return;

  lblSourceName_->setText(ShortName(sourceFile));
  TFileStreamInfo info;
  file.GetFileStreamInfo(info);
  lblFileLength_->setText(DurationText(info.Duration));
  edtFormat_->setText(QString::fromStdString(file.GetFormatName()));

  // A file without video keeps its video boxes empty and still shows its audio.
  TVideoStreamInfo video;
  if (streams->VideoStreamCount() > 0 && streams->IsVideoStream(streams->FirstVideoStreamIndex()) &&
      streams->GetVideoStreamInfo(streams->FirstVideoStreamIndex(), video)) {
    edtResloution_->setText(Number(video.Width) + QLatin1Char('x') + Number(video.Height));
    edtBitRate_->setText(Number(video.BitRate));
    edtFrameRate_->setText(FrameRateText(video.FrameRateNum, video.FrameRateDen));
    // A stream without a duration of its own falls back to the file's duration from
    // GetFileStreamInfo.
    const int64_t length = video.DurationUS > 0 ? video.DurationUS : info.Duration;
    const int64_t frames = TotalFrames(length, video.FrameRateNum, video.FrameRateDen);
    // TotalFrames gives -1 for an unknown length or rate, which leaves the box empty.
    if (frames >= 0)
      edtTotalFrame_->setText(Number(frames));
  }

  TAudioStreamInfo audio;
  // Without a usable first audio stream the audio boxes stay empty, while the video facts already
  // set remain.
  if (streams->AudioStreamCount() <= 0 ||
      !streams->IsAudioStream(streams->FirstAudioStreamIndex()) ||
      !streams->GetAudioStreamInfo(streams->FirstAudioStreamIndex(), audio))
    return;
  edtAudioBitRate_->setText(Number(audio.BitRate));
  edtSampleRate_->setText(Number(audio.SampleRate));
  edtChannel_->setText(Number(audio.Channels));
  edtAudioForamt_->setText(AudioFormatFrom(QString::fromStdString(file.GetInfoText())));
}

QString TfrmFileInfo::ShortName(const QString& path) {
  // Paths of up to 45 characters come back whole. A 60-character path ending in ".mp4" becomes its
  // first 40 characters, "..", ".mp4" and two blanks, 48 characters in all.
  if (path.size() < 46)
    return path;
  const QString suffix = QFileInfo(path).suffix();
  return path.left(40) + QStringLiteral("..") +
         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix) + QStringLiteral("  ");
}

QString TfrmFileInfo::DurationText(int64_t microseconds) {
  // Negative values count as 0. For 83250000 µs, 83250000/1000000 gives 83 and 83250/1000 leaves
  // 250, so the text is "83.250 Second"; 5 ms pads to "005".
  const int64_t us = microseconds > 0 ? microseconds : 0;
  return QString::asprintf("%lld.%.3d Second", static_cast<long long>(us / 1000000),
                           static_cast<int>(us / 1000 % 1000));
}

QString TfrmFileInfo::AudioFormatFrom(const QString& infoText) {
  const QString marker = QStringLiteral("Audio: ");
  // For an information text containing "Stream #0:1: Audio: aac, 44100 Hz", the result is "aac". A
  // text without the marker gives an empty string.
  const int at = infoText.indexOf(marker);
  if (at < 0)
    return {};
  // The rest of that stream line, up to its first comma.
  QString rest = infoText.mid(at + marker.size());
  // The line is cut before searching for the comma, so a stream line without a comma cannot run
  // into the next line.
  const int lineEnd = rest.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (lineEnd >= 0)
    rest.truncate(lineEnd);
  const int comma = rest.indexOf(QLatin1Char(','));
  return comma >= 0 ? rest.left(comma) : rest;
}

QString TfrmFileInfo::FrameRateText(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0)
    return {};
  // An exact rate such as 50/2 shows as "25". Otherwise two decimals are shown: 30000/1001 gives
  // "29.97".
  if (numerator % denominator == 0)
    return Number(numerator / denominator);
  return QString::number(static_cast<double>(numerator) / denominator, 'f', 2);
}

int64_t TfrmFileInfo::TotalFrames(int64_t microseconds, int numerator, int denominator) {
  if (microseconds <= 0 || numerator <= 0 || denominator <= 0)
    return -1;
  // The arithmetic runs in double, so microseconds times the numerator cannot overflow. For
  // example, 10 s at 30000/1001 gives 10000000*30000/1001/1e6 ≈ 299.7, which rounds to 300.
  return std::llround(static_cast<double>(microseconds) * numerator / denominator / 1e6);
}
