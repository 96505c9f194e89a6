#include "windows/PreviewGroup.h"

#include <cmath>
#include <stdexcept>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "jobs/JobList.h"
#include "jobs/SnapshotWriter.h"
#include "media/engine/FFUtils.h"
#include "media/windows/PlayerHostWidget.h"
#include "settings/IniFile.h"
#include "windows/FileListView.h"
#include "windows/ShellServices.h"

namespace {

const QString kSettings = QStringLiteral("settings");
constexpr int kMaxVolume = 128;  // the player's full volume

// A left click on a slider's groove moves the thumb to the click, as users expect of a position
// and a volume slider, instead of stepping a page towards it.
class TClickToPositionStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
      return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QSlider* MakeSlider(const char* name, QWidget* parent, const QRect& at) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(at);
  slider->setTickPosition(QSlider::NoTicks);
  auto* style = new TClickToPositionStyle;
  style->setParent(slider);
  slider->setStyle(style);
  return slider;
}

// A label of the narrow time column: its font shrinks until a position text fits.
QLabel* MakeTimeLabel(const char* name, QWidget* parent, const QRect& at) {
  auto* label = new QLabel(QStringLiteral("00:00:00"), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(at);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  while (font.pointSizeF() > 5 &&
         QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00:00.000")) > at.width())
    font.setPointSizeF(font.pointSizeF() - 0.25);
  label->setFont(font);
  return label;
}

}  // namespace

TPreviewGroup::TPreviewGroup(const TSetup& setup, QWidget* parent)
    : QGroupBox(QStringLiteral("Preview"), parent),
      setup_(setup),
      player_(std::make_unique<TFFPlayer>()) {
  setObjectName(QStringLiteral("grpPreview"));
  BuildControls();
  ConnectControls();
  AttachPlayer();
  ShowStoppedState();
}

TPreviewGroup::~TPreviewGroup() {
  Shutdown();
}

void TPreviewGroup::Shutdown() {
  if (!player_)
    return;
  player_->SetOnFileOpen(nullptr);
  player_->SetOnPosition(nullptr);
  player_->SetOnState(nullptr);
  player_->Stop(true);
  previewPaused_ = false;
  previewStopped_ = true;
}

void TPreviewGroup::BuildControls() {
  // The panel shows grey while nothing plays; the player draws into the native window laid over
  // it, which is shown only while a file is open.
  pan1_ = new QFrame(this);
  pan1_->setObjectName(QStringLiteral("pan1"));
  pan1_->setGeometry(5, 18, PanelWidth, PanelHeight);
  pan1_->setAutoFillBackground(true);
  QPalette grey = pan1_->palette();
  grey.setColor(QPalette::Window, QColor(128, 128, 128));
  pan1_->setPalette(grey);
  host_ = new TPlayerHostWidget(pan1_);
  host_->setObjectName(QStringLiteral("pan1Picture"));
  host_->setGeometry(0, 0, PanelWidth, PanelHeight);
  host_->hide();

  trcPreview_ = MakeSlider("trcPreview", this, QRect(5, 192, 193, 20));
  lblTime_ = MakeTimeLabel("lblTime", this, QRect(200, 188, 52, 14));
  lblPTS_ = MakeTimeLabel("lblPTS", this, QRect(200, 202, 52, 14));

  const auto button = [this](const char* name, const char* hint, QStyle::StandardPixmap icon,
                             int index) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(hint));
    b->setIcon(style()->standardIcon(icon));
    b->setGeometry(5 + index * 26, 220, 24, 24);
    return b;
  };
  imgbtnPlay_ = button("imgbtnPlay", "play", QStyle::SP_MediaPlay, 0);
  imgbtnPAuse_ = button("imgbtnPAuse", "pause", QStyle::SP_MediaPause, 1);
  imgbtnStop_ = button("imgbtnStop", "stop", QStyle::SP_MediaStop, 2);
  imgbtnSnap_ = button("imgbtnSnap", "capture image", QStyle::SP_DialogSaveButton, 3);

  const TIniFile settings(setup_.SettingsFile);
  ckMute_ = new QCheckBox(QStringLiteral("Mute"), this);
  ckMute_->setObjectName(QStringLiteral("ckMute"));
  ckMute_->setGeometry(112, 222, 50, 20);
  ckMute_->setChecked(settings.ReadInteger(kSettings, QStringLiteral("mute"), 0) == 1);
  trcVolume_ = MakeSlider("trcVolume", this, QRect(164, 222, 84, 20));
  trcVolume_->setRange(0, kMaxVolume);
  trcVolume_->setSingleStep(1);
  const int volume = settings.ReadInteger(kSettings, QStringLiteral("volume"), 0);
  trcVolume_->setValue(volume >= 0 && volume <= kMaxVolume ? volume : 64);

  imgPreview_ = new QLabel(this);
  imgPreview_->setObjectName(QStringLiteral("imgPreview"));
  imgPreview_->hide();
}

void TPreviewGroup::ConnectControls() {
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TPreviewGroup::Play);
  connect(imgbtnPAuse_, &QToolButton::clicked, this, &TPreviewGroup::Pause);
  connect(imgbtnStop_, &QToolButton::clicked, this, &TPreviewGroup::Stop);
  connect(imgbtnSnap_, &QToolButton::clicked, this, [this] {
    try {
      Snapshot();
    } catch (const std::exception& error) {
      if (setup_.PresentError)
        setup_.PresentError(error);
    }
  });
  connect(ckMute_, &QCheckBox::clicked, this, &TPreviewGroup::MuteClicked);
  connect(trcVolume_, &QSlider::valueChanged, this, &TPreviewGroup::VolumeChanged);
  // The seek runs, and the volume is stored, when the mouse button goes up over the slider
  // (after a drag or a click).
  trcPreview_->installEventFilter(this);
  trcVolume_->installEventFilter(this);
}

void TPreviewGroup::AttachPlayer() {
  // The stored mute and volume reach the player at once, so that it plays as the controls show
  // (a stored volume of 0 included).
  player_->SetMute(ckMute_->isChecked());
  player_->SetAudioVolume(trcVolume_->value());
  // Every picture goes through the hook, as in the editing windows' previews; the main window
  // draws nothing into it.
  player_->SetHook(true);
  player_->SetOnHook([](TCustomPlayer*, QImage&, int64_t) {});
  player_->SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int width, int height,
                                int& screenWidth, int& screenHeight) {
    OnFileOpen(duration, width, height, screenWidth, screenHeight);
  });
  player_->SetOnPosition([this](TCustomPlayer*, int64_t position) { OnPosition(position); });
  player_->SetOnState([this](TCustomPlayer*, TPlayState state) { OnState(state); });
}

void TPreviewGroup::Log(const QString& text) const {
  if (setup_.Log)
    setup_.Log(text);
}

bool TPreviewGroup::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if ((press || release) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == trcPreview_ && release && trcPreview_->isEnabled()) {
      SeekToSlider();
    } else if (watched == trcVolume_) {
      // The thumb moves on the press and while dragging, never on the release.
      volumeMouseDown_ = press;
      if (release)
        StoreVolume();
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

// --- the commands ---------------------------------------------------------------------------

void TPreviewGroup::Play() {
  if (previewPaused_) {
    previewPaused_ = false;
    previewStopped_ = false;
    player_->Resume();
    imgbtnPlay_->setEnabled(false);
    imgbtnPAuse_->setEnabled(true);
    imgbtnSnap_->setEnabled(true);
    return;
  }
  if (!player_->AVLibLoaded() && !player_->LoadAVLib(setup_.LibraryFolder)) {
    Log(QString::fromStdString(player_->LastErrMsg()));
    return;
  }
  previewScreen_ = pan1_;
  if (setup_.Jobs->Count() == 0) {
    // The request lives as long as the dialog: files added there are played at once.
    autoStart_ = true;
    if (setup_.AddFiles)
      setup_.AddFiles();
    autoStart_ = false;
    if (setup_.Jobs->Count() == 0)
      return;
  }
  int row = setup_.FileList->SelectedRow();
  if (row < 0) {
    row = 0;
    setup_.FileList->SelectRow(row);
  }
  OpenRow(row);
}

void TPreviewGroup::OpenRow(int row) {
  host_->show();
  previewDuration_ = 0;  // until the file-open event tells
  // The result is not checked: a file that cannot be played leaves an empty panel.
  player_->Open(setup_.Jobs->Caption(row), host_->Handle(), false);
  previewStopped_ = false;
  previewPaused_ = false;
  trcPreview_->setEnabled(previewDuration_ > 0);
  SetButtons(false, true, true, true);
}

void TPreviewGroup::RowSelected(int row) {
  if (previewStopped_ || row < 0 || row >= setup_.Jobs->Count())
    return;
  if (player_->FileOpened() && player_->FileName() == setup_.Jobs->Caption(row))
    return;
  OpenRow(row);
}

void TPreviewGroup::Pause() {
  if (previewPaused_)
    return;
  player_->Pause();
  previewPaused_ = true;
  previewStopped_ = false;
  SetButtons(true, false, true, true);
}

void TPreviewGroup::Stop() {
  // Stopped by the end of the file, the file stays open (paused at its start) until Play opens it
  // anew; a stop from elsewhere (a conversion, an emptied list) closes it too.
  if (previewStopped_ && !player_->FileOpened())
    return;
  player_->Stop(true);
  previewStopped_ = true;
  previewPaused_ = false;
  ShowStoppedState();
}

void TPreviewGroup::SeekToSlider() {
  player_->Seek(SeekTarget(trcPreview_->value(), trcPreview_->maximum(), previewDuration_), 0,
                false);
}

void TPreviewGroup::Snapshot() {
  const QImage full = player_->CurrentFrame().copy();
  if (full.width() <= 0)
    return;
  const QImage small = SmallPicture(full, pan1_->size());
  imgPreview_->resize(pan1_->size());
  imgPreview_->setPixmap(QPixmap::fromImage(small));
  TSnapshotWriter writer(setup_.SettingsFile, *setup_.Questions);
  const QString folder = writer.PrepareFolder();
  writer.WriteInto(folder, full, small);
  ShellServices().OpenFolder(folder);
}

// --- the player's events --------------------------------------------------------------------

void TPreviewGroup::OnFileOpen(int64_t duration, int width, int height, int& screenWidth,
                               int& screenHeight) {
  Log(QString::fromStdString(player_->Probe().GetInfoText())
          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  Log(QString::asprintf("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1e6,
                        width, height));
  if (previewScreen_ != nullptr) {
    const QSize screen = TPlayerHostWidget::DeviceSize(*previewScreen_);
    screenWidth = screen.width();
    screenHeight = screen.height();
  }
  previewDuration_ = duration;
  lblPTS_->setText(DurationText(duration));
  // One step per pixel of the slider. Without a duration there is nothing to seek in: the thumb
  // cannot be taken.
  trcPreview_->setRange(0, trcPreview_->width());
  trcPreview_->setSingleStep(1);
  trcPreview_->setValue(0);
  trcPreview_->setEnabled(duration > 0);
}

void TPreviewGroup::OnPosition(int64_t position) {
  // Reports that arrive after a stop or the end (the rewind's, a closing file's) would undo the
  // stopped state's "00:00:00".
  if (previewStopped_)
    return;
  lblTime_->setText(PositionText(position));
}

void TPreviewGroup::OnState(TPlayState state) {
  if (state != psEnd)
    return;
  // Back to the start, paused, its first picture in the panel: the next Play opens the file
  // anew.
  trcPreview_->setValue(0);
  player_->Seek(0, sfAny, false);
  player_->Pause();
  previewPaused_ = false;
  previewStopped_ = true;
  ShowStoppedState(false);
}

// --- mute and volume ------------------------------------------------------------------------

void TPreviewGroup::MuteClicked() {
  player_->SetMute(ckMute_->isChecked());
  TIniFile(setup_.SettingsFile)
      .WriteInteger(kSettings, QStringLiteral("mute"), ckMute_->isChecked() ? 1 : 0);
}

void TPreviewGroup::VolumeChanged(int value) {
  player_->SetAudioVolume(value);
  // A drag is stored when the mouse button goes up; keys and the wheel store at once.
  if (!volumeMouseDown_)
    StoreVolume();
}

void TPreviewGroup::StoreVolume() {
  TIniFile(setup_.SettingsFile)
      .WriteInteger(kSettings, QStringLiteral("volume"), trcVolume_->value());
}

// --- state ------------------------------------------------------------------------------------

void TPreviewGroup::SetButtons(bool play, bool pause, bool stop, bool snap) {
  imgbtnPlay_->setEnabled(play);
  imgbtnPAuse_->setEnabled(pause);
  imgbtnStop_->setEnabled(stop);
  imgbtnSnap_->setEnabled(snap);
}

void TPreviewGroup::ShowStoppedState(bool greyPanel) {
  trcPreview_->setValue(0);
  trcPreview_->setEnabled(false);
  SetButtons(true, false, false, false);
  lblTime_->setText(QStringLiteral("00:00:00"));
  lblPTS_->setText(QStringLiteral("00:00:00"));
  if (greyPanel) {
    host_->hide();
    pan1_->update();
  }
}

QString TPreviewGroup::DurationText(int64_t microseconds) {
  const int64_t seconds =
      microseconds > 0 ? static_cast<int64_t>(std::nearbyint(microseconds / 1e6)) : 0;
  return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                           static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString TPreviewGroup::PositionText(int64_t microseconds) {
  return QString::fromStdString(FormatDuration(microseconds));
}

int64_t TPreviewGroup::SeekTarget(int value, int maximum, int64_t duration) {
  if (maximum <= 0 || duration <= 0)
    return 0;
  return static_cast<int64_t>(static_cast<double>(value) / maximum * static_cast<double>(duration));
}

QImage TPreviewGroup::SmallPicture(const QImage& picture, const QSize& panel) {
  // The picture covers the whole panel-sized canvas, so no background shows.
  return picture.scaled(panel, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB888);
}
