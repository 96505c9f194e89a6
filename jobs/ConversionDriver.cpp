#include "jobs/ConversionDriver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include <QFileInfo>
#include <QStringList>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileBuilder.h"
#include "catalogue/ProfileStore.h"
#include "catalogue/UserQuestions.h"
#include "editing/FrameRenderer.h"
#include "jobs/ConversionView.h"
#include "jobs/JobList.h"
#include "media/engine/AVProbe.h"
#include "media/engine/FFEncoder.h"
#include "media/engine/MainThread.h"
#include "settings/IniFile.h"

namespace {

const QString SettingsSection = QStringLiteral("settings");

// A component's error text, or `otherwise` when it gave none.
QString Reason(const std::string& text, const char* otherwise) {
  return text.empty() ? QString::fromLatin1(otherwise) : QString::fromStdString(text);
}

QString Seconds(int64_t microseconds) {
  return QString::number(microseconds / 1000000) + QStringLiteral(" Second");
}

}  // namespace

TConversionDriver::TConversionDriver(TFFEncoder& encoder, TJobList& list,
                                     const QString& settingsFile, const QString& catalogueFile,
                                     TUserQuestions& questions, TConversionView& view)
    : encoder_(encoder),
      list_(list),
      settingsFile_(settingsFile),
      catalogueFile_(catalogueFile),
      questions_(questions),
      view_(view),
      alive_(std::make_shared<char>(0)) {
  encoder_.OnProgress = [this](TFFBaseComponent*, PProgressInfo info) { HandleProgress(*info); };
  encoder_.OnPreviewBitmap = [this](TFFBaseComponent*, TPreviewInfo info) {
    HandlePreviewBitmap(info);
  };
  encoder_.OnCustomHook = [this](TFFBaseComponent*, PHookInfo info) { HandleCustomHook(*info); };
  // Arrives on a short-lived thread of the component: the list and the windows belong to the
  // main thread, so the record is queued there and the component's thread goes on at once.
  // A record still queued when the driver is gone is dropped.
  const std::weak_ptr<char> alive = alive_;
  encoder_.OnTerminate = [this, alive](TFFBaseComponent*, TTerminateInfo info) {
    PostToMainThread([this, alive, info] {
      if (alive.lock())
        HandleTerminate(info);
    });
  };
}

TConversionDriver::~TConversionDriver() {
  // The handlers point at this object: no task may still be running into them, and the
  // closing report, queued to this thread, must have arrived.
  if (running_) {
    // The view may be half destroyed already (it often owns the driver).
    viewDetached_ = true;
    encoder_.Stop(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!closed_ && std::chrono::steady_clock::now() < giveUp)
      WaitForMessages(std::chrono::milliseconds(10));
  }
  encoder_.OnProgress = {};
  encoder_.OnPreviewBitmap = {};
  encoder_.OnCustomHook = {};
  encoder_.OnTerminate = {};
}

std::optional<TThreadPriority> TConversionDriver::PriorityFor(int setting) {
  switch (setting) {
    case 0:
      return tpIdle;
    case 1:
      return tpNormal;
    case 2:
      return tpLower;
    case 3:
      return tpLowest;
    default:
      return std::nullopt;
  }
}

bool TConversionDriver::NeedsCustomHook(const TlvFilesRecord& record) {
  return record.Brightness != 255 || record.Contrast != 0 || record.Saturation != 255 ||
         record.Exposure != 0 || !record.WatermarkText.isEmpty() || !record.ImageFile.isEmpty();
}

QString TConversionDriver::ShortenedFileName(const QString& path) {
  if (path.size() < 51)
    return path;
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return path.left(44) + QStringLiteral("..") + (dot >= 0 ? path.mid(dot) : QString());
}

TProgressLabels TConversionDriver::LabelsFor(const TProgressInfo& info, int tasksCount,
                                             const QString& source) {
  TProgressLabels labels;
  labels.Time = Seconds(info.CurrentDuration);
  labels.Size = QString::number(info.TotalSize / 1000) + QStringLiteral(" kb");
  labels.Counter = QStringLiteral("[") + QString::number(info.TaskIndex + 1) + QStringLiteral("/") +
                   QString::number(tasksCount) + QStringLiteral("]");
  labels.Output = ShortenedFileName(source);
  labels.Source = source;
  // An unknown or zero length cannot give a percentage (and zero would divide by zero): the
  // elapsed output time alone is shown then.
  if (info.TotalDuration > 0) {
    labels.Length = Seconds(info.TotalDuration);
    const int64_t percent = info.CurrentDuration * 100 / info.TotalDuration;
    // The last packets may run a little past the announced length.
    labels.Percent = static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
  }
  return labels;
}

QString TConversionDriver::OutputName(const QString& source, const QString& extension) {
  return list_.OutputNaming().OutputName(source, extension);
}

const TlvFilesRecord* TConversionDriver::RecordOfTask(int taskIndex) const {
  if (taskIndex < 0 || taskIndex >= static_cast<int>(taskRowMap_.size()))
    return nullptr;
  const int row = taskRowMap_[taskIndex];
  return row >= 0 && row < list_.Count() ? &list_.Record(row) : nullptr;
}

int TConversionDriver::Start() {
  view_.CheckFrameSize();
  const TIniFile settings(settingsFile_);
  if (const auto priority =
          PriorityFor(settings.ReadInteger(SettingsSection, QStringLiteral("priority"), 1)))
    encoder_.SetThreadPriority(*priority);

  if (list_.CheckedCount() == 0) {
    view_.ShowMessage(QStringLiteral("Please select a file by clicking the check box!"));
    return 0;
  }
  taskRowMap_.clear();
  taskRowMap_.reserve(list_.CheckedCount());
  taskOutputs_.clear();
  view_.StopPreview();
  encoder_.ClearTasks();
  finishedCount_ = 0;
  closed_ = false;
  lastPreview_ = QImage();
  // The progress window shows the pictures being converted; events come to the main thread.
  encoder_.SetPreviewBitmap(true);
  encoder_.SetTriggerEventInMainThread(true);

  const int code = settings.ReadInteger(SettingsSection, QStringLiteral("FormatCode"),
                                        FormatNames::DefaultFormatCode);
  TProfileStore store(catalogueFile_, settingsFile_);
  const QString extension =
      QLatin1Char('.') + store.Catalogue().ReadString(FormatNames::SectionName(code),
                                                      QStringLiteral("FileExt"),
                                                      QStringLiteral("mp4"));
  QSet<QString> outputsTaken;
  QStringList notStarted;
  try {
    // Every row of the run takes the format's zoom mode afresh.
    const QString zoomMode = store.ZoomMode(code);
    for (int row = 0; row < list_.Count(); ++row) {
      if (!list_.IsChecked(row))
        continue;
      const QString reason = AddRowTask(row, code, extension, zoomMode, outputsTaken);
      // The probe's texts name the file already.
      const QString file = list_.Caption(row);
      if (!reason.isEmpty())
        notStarted << (reason.startsWith(file) ? reason : file + QStringLiteral(": ") + reason);
    }
  } catch (const std::exception& e) {
    // A profile the builder refuses (or a settings file that cannot be written) stops the Start
    // here; nothing added so far runs.
    encoder_.Probe().CloseFile();
    encoder_.ClearTasks();
    taskRowMap_.clear();
    taskOutputs_.clear();
    view_.PresentError(QString::fromStdString(e.what()));
    view_.EnableButtons();
    return 0;
  }
  // A file that cannot be converted is named with the reason; the others still convert.
  if (!notStarted.isEmpty())
    view_.ShowMessage((notStarted.size() == 1
                           ? QStringLiteral("This file cannot be converted:\n")
                           : QStringLiteral("These files cannot be converted:\n")) +
                      notStarted.join(QLatin1Char('\n')));
  if (taskRowMap_.empty()) {
    // The component has nothing to run and would send no closing report.
    view_.EnableButtons();
    return 0;
  }

  running_ = true;
  encoder_.StartTask(1);
  // The closing report is queued to this thread, so it cannot have been handled yet; the check
  // keeps a view from waiting for a close that came before its window.
  if (!closed_)
    view_.ShowProgress();
  return static_cast<int>(taskRowMap_.size());
}

QString TConversionDriver::AddRowTask(int row, int formatCode, const QString& extension,
                                      const QString& zoomMode, QSet<QString>& outputsTaken) {
  TlvFilesRecord& record = list_.Record(row);
  TInputOptions input;
  InitInputOptions(input);
  input.FileName = list_.Caption(row);

  TAVProbe& probe = encoder_.Probe();
  if (!probe.LoadFile(input.FileName))
    return Reason(probe.LastErrMsg(), "cannot be opened");
  struct TCloseProbe {
    TAVProbe& Probe;
    ~TCloseProbe() { Probe.CloseFile(); }
  } closeProbe{probe};
  view_.SetAVProbe(probe);

  if (record.TrimStart >= 0)
    input.StartTime = record.TrimStart;
  // Names chosen earlier in this run count as taken: two sources with the same base name would
  // otherwise get one output path, and the second task would overwrite the first one's output.
  const QString output = list_.OutputNaming().OutputName(input.FileName, extension, outputsTaken);
  record.ZoomMode = zoomMode;

  TOutputOptions options;
  InitOutputOptions(options);
  options.FileName = output;
  TProfileBuilder(catalogueFile_, settingsFile_, questions_)
      .BuildTaskOptions(record, formatCode, options, probe, input);
  if (record.TrimLength > 0)
    options.Duration = record.TrimLength;

  const int task = encoder_.AddTask(input.FileName, &input);
  if (task < 0)
    return Reason(encoder_.LastErrMsg(), "the conversion cannot be set up");
  options.CustomHook = NeedsCustomHook(record);
  if (!encoder_.SetOutputFile(task, output, &options)) {
    // A task without its output would only fail when it runs.
    const QString reason = Reason(encoder_.LastErrMsg(), "the output cannot be set up");
    encoder_.RemoveTask(task);
    return reason;
  }
  if (task >= static_cast<int>(taskRowMap_.size())) {
    taskRowMap_.resize(task + 1, -1);
    taskOutputs_.resize(task + 1);
  }
  taskRowMap_[task] = row;
  taskOutputs_[task] = output;
  outputsTaken.insert(output);
  return QString();
}

void TConversionDriver::HandleProgress(const TProgressInfo& info) {
  if (viewDetached_ || info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRowMap_.size()))
    return;
  const int row = taskRowMap_[info.TaskIndex];
  const TProgressLabels labels =
      LabelsFor(info, static_cast<int>(taskRowMap_.size()), list_.Caption(row));
  if (labels.Percent >= 0) {
    view_.SetProgressBar(labels.Percent);
    list_.SetProgressText(row, QString::number(labels.Percent) + QStringLiteral("%"));
  }
  view_.SetProgressLabels(labels);
}

void TConversionDriver::HandleTerminate(const TTerminateInfo& info) {
  if (info.TaskIndex < 0) {
    if (closed_)
      return;
    closed_ = true;
    running_ = false;
    if (!viewDetached_)
      view_.EnableButtons();
    // The component counts the run as ended just after it has raised the closing report.
    for (int i = 0; i < 200 && !encoder_.AllTerminated(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    try {
      encoder_.ClearTasks();
    } catch (const std::exception&) {
      // Still counted as running: the next Start or Add removes them.
    }
    if (!viewDetached_)
      view_.CloseProgress();
    return;
  }
  if (viewDetached_ || info.TaskIndex >= static_cast<int>(taskRowMap_.size()))
    return;
  const int row = taskRowMap_[info.TaskIndex];
  if (info.Finished) {
    ++finishedCount_;
    list_.SetProgressText(row, QStringLiteral("100%"));
    view_.SetProgressBar(100);
  }
  view_.TaskEnded(row, info);
  if (info.Finished && info.TaskIndex + 1 == static_cast<int>(taskRowMap_.size()))
    view_.RunCompletionActions();
}

void TConversionDriver::HandleCustomHook(THookInfo& info) {
  const TlvFilesRecord* record = RecordOfTask(info.TaskIndex);
  if (record && info.Bitmap)
    TFrameRenderer::RenderFrame(*info.Bitmap, *record);
  info.Update = true;
}

void TConversionDriver::HandlePreviewBitmap(const TPreviewInfo& info) {
  if (viewDetached_ || !info.Bitmap)
    return;
  // The engine reuses its picture after the event.
  lastPreview_ = info.Bitmap->copy();
  view_.PreviewChanged();
}

void TConversionDriver::Pause() {
  encoder_.Pause();
}

void TConversionDriver::Resume() {
  encoder_.Resume();
}

void TConversionDriver::Stop() {
  encoder_.Stop(true);
}
