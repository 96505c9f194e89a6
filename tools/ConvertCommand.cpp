/*
 * Implements the "convert" command: its arguments are parsed into a TConvertRequest, and the files
 * then run through the job list and conversion driver with terminal versions of the question and
 * progress interfaces. ParseConvertArguments matches each option against a table of value parsers
 * that fill the request and its shared per-file edits. RunConvertCommand loads the libraries,
 * works on a scratch copy of the settings, expands folders, adds the files and copies the edits
 * onto every record. It then starts the driver, whose progress view blocks in an event loop that a
 * timer checks for stop requests. TaskEnded reports each finished output, restoring raw names
 * where needed.
 */
#include "tools/ConvertCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include "catalogue/FormatNames.h"
#include "catalogue/UserQuestions.h"
#include "jobs/ConversionDriver.h"
#include "jobs/ConversionView.h"
#include "jobs/JobList.h"
#include "jobs/SourceFiles.h"
#include "media/engine/FFEncoder.h"
#include "settings/IniFile.h"
#include "tools/EncoderRun.h"
#include "tools/RawNames.h"
#include "tools/ScratchFolder.h"

namespace {

// Trims the text and accepts only an integer within the inclusive range; " 7 " with range 1 to 10
// gives 7, while empty text, letters or an overflowing number give nothing.
std::optional<int> WholeNumber(const QString& text, int low, int high) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < low || value > high)
    return std::nullopt;
  return value;
}

// "A,B,..." with exactly `count` whole numbers of at least `low`.
std::optional<std::vector<int>> WholeNumbers(const QString& text, int count, int low) {
  // The count must match exactly: "1,2," splits into three parts and fails for a count of two, and
  // its empty last part is no number either.
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count)
    return std::nullopt;
  std::vector<int> values;
  for (const QString& part : parts) {
    const auto value = WholeNumber(part, low, INT32_MAX);
    if (!value)
      return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Seconds with an optional fraction as microseconds; nothing when negative or not a number.
std::optional<int64_t> Microseconds(const QString& text) {
  bool ok = false;
  const double seconds = text.trimmed().toDouble(&ok);
  // The upper bound keeps seconds * 1e6 (at most 1e15) well within int64; "1.5" gives 1500000,
  // rounded to the nearest microsecond.
  if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
    return std::nullopt;
  return static_cast<int64_t>(std::llround(seconds * 1e6));
}

// FACE,SIZE,RRGGBB[,bius]: bold, italic, underline, strike-out.
bool ParseFont(const QString& text, TlvFilesRecord& edits) {
  // For "Arial,12,FF0000,bi", the font is 12 points, bold and italic, and the colour is red. The
  // edits are changed only after every part has passed, so a rejected value leaves the earlier
  // font and colour as they were.
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() < 3 || parts.size() > 4 || parts[0].trimmed().isEmpty())
    return false;
  const auto size = WholeNumber(parts[1], 1, 1000);
  const QString rgb = parts[2].trimmed();
  bool ok = false;
  const uint value = rgb.toUInt(&ok, 16);
  // Exactly six hex digits are required, so a short value like "F00" is refused rather than read
  // as a different colour.
  if (!size || !ok || rgb.size() != 6)
    return false;
  QFont font(parts[0].trimmed());
  font.setPointSize(*size);
  if (parts.size() == 4) {
    for (const QChar style : parts[3].trimmed()) {
      switch (style.toLower().unicode()) {
        case 'b':
          font.setBold(true);
          break;
        case 'i':
          font.setItalic(true);
          break;
        case 'u':
          font.setUnderline(true);
          break;
        case 's':
          font.setStrikeOut(true);
          break;
        default:
          // Any other letter rejects the whole value.
          return false;
      }
    }
  }
  edits.WatermarkFont = font;
  edits.WatermarkColor = QColor::fromRgb(value);
  return true;
}

// One option with a value: false when the value is not acceptable.
using TValueOption = std::function<bool(const QString& value, TConvertRequest& request)>;

// A whole number from `low` to `high` into one field of the edits.
TValueOption NumberOption(int32_t TlvFilesRecord::*field, int low, int high) {
  // The pointer to member lets one parser serve each integer field; the field is written only when
  // the value is in range.
  return [field, low, high](const QString& v, TConvertRequest& r) {
    const auto value = WholeNumber(v, low, high);
    if (value)
      r.Edits.*field = *value;
    return value.has_value();
  };
}

// "X,Y" into two fields of the edits.
TValueOption PositionOption(int32_t TlvFilesRecord::*x, int32_t TlvFilesRecord::*y) {
  return [x, y](const QString& v, TConvertRequest& r) {
    // INT32_MIN as the lower bound lets a position be negative.
    const auto values = WholeNumbers(v, 2, INT32_MIN);
    if (values) {
      r.Edits.*x = (*values)[0];
      r.Edits.*y = (*values)[1];
    }
    return values.has_value();
  };
}

const std::map<QString, TValueOption>& ValueOptions() {
  // Built once, on first use. Option names must match exactly, so "--Format" falls through to the
  // unknown-option error.
  static const std::map<QString, TValueOption> options = {
      {"--format",
       [](const QString& v, TConvertRequest& r) {
         const auto code = WholeNumber(v, 0, INT32_MAX);
         // The code must also be one the format names know, not just any number.
         if (!code || !FormatNames::AllFormatCodes().contains(*code))
           return false;
         r.FormatCode = *code;
         return true;
       }},
      {"--output-dir",
       [](const QString& v, TConvertRequest& r) {
         // An empty value is stored as it is and rejected.
         r.OutputDir = v.isEmpty() ? v : QFileInfo(v).absoluteFilePath();
         return !v.isEmpty();
       }},
      {"--settings",
       [](const QString& v, TConvertRequest& r) {
         // The absolute path is stored even when it names no file; the false return then ends the
         // parse.
         r.SettingsFile = QFileInfo(v).absoluteFilePath();
         return QFileInfo(v).isFile();
       }},
      {"--catalogue",
       [](const QString& v, TConvertRequest& r) {
         r.CatalogueFile = QFileInfo(v).absoluteFilePath();
         return QFileInfo(v).isFile();
       }},
      {"--trim-start",
       [](const QString& v, TConvertRequest& r) {
         const auto value = Microseconds(v);
         // A bad value still writes 0 here, but the false return makes the whole parse fail, so
         // that value is never used.
         r.Edits.TrimStart = value.value_or(0);
         return value.has_value();
       }},
      {"--trim-length",
       [](const QString& v, TConvertRequest& r) {
         const auto value = Microseconds(v);
         r.Edits.TrimLength = value.value_or(0);
         // A start of 0 is accepted, but a length must be above zero.
         return value.has_value() && *value > 0;
       }},
      {"--crop",
       [](const QString& v, TConvertRequest& r) {
         const auto values = WholeNumbers(v, 4, 0);
         if (!values)
           return false;
         // The value's order is TOP,LEFT,BOTTOM,RIGHT.
         r.Edits.CropTop = (*values)[0];
         r.Edits.CropLeft = (*values)[1];
         r.Edits.CropBottom = (*values)[2];
         r.Edits.CropRight = (*values)[3];
         return true;
       }},
      {"--text",
       [](const QString& v, TConvertRequest& r) {
         r.Edits.WatermarkText = v;
         return !v.isEmpty();
       }},
      {"--font", [](const QString& v, TConvertRequest& r) { return ParseFont(v, r.Edits); }},
      {"--text-pos", PositionOption(&TlvFilesRecord::TextX, &TlvFilesRecord::TextY)},
      {"--image",
       [](const QString& v, TConvertRequest& r) {
         r.Edits.ImageFile = QFileInfo(v).absoluteFilePath();
         // Read now: a picture the frame hook cannot read would fail every task.
         return !QImage(v, "BMP").isNull();
       }},
      {"--image-pos", PositionOption(&TlvFilesRecord::ImageX, &TlvFilesRecord::ImageY)},
      {"--image-alpha", NumberOption(&TlvFilesRecord::ImageAlpha, 0, 255)},
      {"--image-style", NumberOption(&TlvFilesRecord::ImageStyle, 1, 2)},
      {"--brightness", NumberOption(&TlvFilesRecord::Brightness, 0, 512)},
      {"--contrast", NumberOption(&TlvFilesRecord::Contrast, -100, 100)},
      {"--saturation", NumberOption(&TlvFilesRecord::Saturation, 0, 512)},
      {"--exposure", NumberOption(&TlvFilesRecord::Exposure, -255, 512)},
  };
  return options;
}

// The edits of the command line on a file's record; the record's own fields stay.
void ApplyEdits(const TlvFilesRecord& edits, TlvFilesRecord& record) {
  // The record is saved first, because the assignment below replaces every field. The batch index,
  // source, output, duration and zoom mode then come back from the saved copy.
  const TlvFilesRecord own = record;
  record = edits;
  record.BatchIndex = own.BatchIndex;
  record.SourceFile = own.SourceFile;
  record.OutputFile = own.OutputFile;
  record.DurationSeconds = own.DurationSeconds;
  record.ZoomMode = own.ZoomMode;
}

// Questions are answered Yes; what they said is still shown.
class TCommandQuestions : public TUserQuestions {
 public:
  TCommandQuestions(TCommandWriter& writer, std::ostream& err) : writer_(writer), err_(err) {}
  // Every question gets Yes, and the question plus that answer is written to `err`, so the log
  // shows what was accepted.
  bool YesNo(const QString& caption, const QString& text) override {
    writer_.Line(err_,
                 (caption + QStringLiteral(": ") + text + QStringLiteral(" Yes")).toStdString());
    return true;
  }
  void Notice(const QString& caption, const QString& text) override {
    writer_.Line(err_, (caption + QStringLiteral(": ") + text).toStdString());
  }
  void Beep() override {}

 private:
  TCommandWriter& writer_;
  std::ostream& err_;
};

// The driver's window side on the terminal: progress on `err`, ended tasks on `out`; the
// progress "window" is an event loop that also turns a stop request into a stop of the run.
class TCommandView : public TConversionView {
 public:
  TCommandView(TCommandWriter& writer, std::ostream& out, std::ostream& err, TRawNames* names)
      : writer_(writer), out_(out), err_(err), names_(names) {}

  // Set after construction, because the driver needs the view to be built first. It must be set
  // before Start, since TaskEnded reads through it without a check.
  TConversionDriver* Driver = nullptr;
  // Set by an error the driver presents or by a failed rename; either one makes the exit code 1.
  bool Failed = false;
  bool Stopped = false;

  void CheckFrameSize() override {}
  void ShowMessage(const QString& text) override {
    writer_.Line(err_, "tavrin-convert: " + text.toStdString());
  }
  void PresentError(const QString& text) override {
    Failed = true;
    writer_.Line(err_, "tavrin-convert: " + text.toStdString());
  }
  void StopPreview() override {}
  // Blocks in a nested event loop until CloseProgress quits it. A timer checks the stop flag every
  // 50 ms. `Stopped` ensures Driver->Stop is called only once, and the timer ends with this call.
  void ShowProgress() override {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (!Stopped && CommandStopRequested() && Driver) {
        Stopped = true;
        Driver->Stop();
      }
    });
    poll.start(50);
    loop_.exec();
  }
  void CloseProgress() override { loop_.quit(); }
  // For example, Counter "2/5", Percent 40, Time "0:01:02", Length "0:02:35", Size "3 MB" and
  // Output "x.mp4" give "2/5 40% 0:01:02 of 0:02:35, 3 MB: x.mp4". A negative percent or an empty
  // length is left out.
  void SetProgressLabels(const TProgressLabels& labels) override {
    std::string line = labels.Counter.toStdString();
    if (labels.Percent >= 0)
      line += " " + std::to_string(labels.Percent) + "%";
    line += " " + labels.Time.toStdString();
    if (!labels.Length.isEmpty())
      line += " of " + labels.Length.toStdString();
    line += ", " + labels.Size.toStdString() + ": " + labels.Output.toStdString();
    writer_.Line(err_, line);
  }
  void SetProgressBar(int) override {}
  void EnableButtons() override {}
  // No window to open and no computer to shut down from the command line.
  void RunCompletionActions() override {}
  void TaskEnded(int, const TTerminateInfo& info) override {
    // An index outside the driver's outputs gives an empty output name, which also skips the
    // rename below.
    const auto& outputs = Driver->TaskOutputs();
    const int task = info.TaskIndex;
    const QString output =
        task >= 0 && task < static_cast<int>(outputs.size()) ? outputs[task] : QString();
    const QString input = RecordInput(task);
    std::string written = output.toStdString();
    // An output named after a source whose name is not valid UTF-8 takes that name's bytes.
    if (names_ && !output.isEmpty() && QFileInfo::exists(output)) {
      std::string error;
      written = names_->PlaceOutput(input, output, error).toStdString();
      if (!error.empty()) {
        Failed = true;
        writer_.Line(err_, "tavrin-convert: " + written + ": cannot be renamed after " +
                               input.toStdString() + ": " + error);
      }
    }
    // Finished is tested before Exception, and a task that is neither is reported as "not
    // finished".
    std::string line = input.toStdString() + " -> " + written + ": ";
    if (info.Finished)
      line += "finished";
    else if (info.Exception)
      line += "failed: " + info.ExceptionMsg;
    else
      line += "not finished";
    writer_.Line(out_, line);
  }

 private:
  QString RecordInput(int task) const {
    // Empty when no driver is set or the task has no record.
    const TlvFilesRecord* record = Driver ? Driver->RecordOfTask(task) : nullptr;
    return record ? record->SourceFile : QString();
  }

  TCommandWriter& writer_;
  std::ostream& out_;
  std::ostream& err_;
  TRawNames* names_;
  QEventLoop loop_;
};

// The name check comes first, because a name that was not valid UTF-8 may not be found under its
// decoded form. After that, a missing path and a folder are told apart from a file the list
// refused.
QString WhyNotAdded(const QString& file) {
  const QFileInfo info(file);
  if (SourceFiles::NameLost(file))
    return QStringLiteral("the name is not valid UTF-8 and cannot be handled");
  if (!info.exists())
    return QStringLiteral("No such file or directory");
  if (info.isDir())
    return QStringLiteral("is a folder");
  return QStringLiteral("cannot be read as a media file");
}

}  // namespace

TConvertArgument ConvertArgumentKind(const QString& arg) {
  // Only these four options take a file name. The other options in the table take a plain value,
  // and everything else, flags and FILEs included, is Plain.
  if (arg == QLatin1String("--output-dir") || arg == QLatin1String("--settings") ||
      arg == QLatin1String("--catalogue") || arg == QLatin1String("--image"))
    return TConvertArgument::TakesFile;
  return ValueOptions().contains(arg) ? TConvertArgument::TakesValue : TConvertArgument::Plain;
}

bool ParseConvertArguments(const QStringList& args, TConvertRequest& request, QString& error) {
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--process-text")) {
      request.Edits.ProcessText = true;
    } else if (arg == QLatin1String("--process-image")) {
      request.Edits.ProcessImage = true;
    } else if (const auto option = ValueOptions().find(arg); option != ValueOptions().end()) {
      if (i + 1 >= args.size()) {
        error = arg + QStringLiteral(" needs a value (see --help)");
        return false;
      }
      // The next argument is always taken as the value, even one starting with "--": "--text
      // --crop" sets the text to "--crop".
      const QString& value = args[++i];
      if (!option->second(value, request)) {
        // A file option whose file is not there says so, not that its name is wrong.
        const bool fileOption = ConvertArgumentKind(arg) == TConvertArgument::TakesFile &&
                                arg != QLatin1String("--output-dir");
        if (fileOption && !QFileInfo(value).isFile())
          error = value + QStringLiteral(": ") + WhyNotAdded(value);
        else
          error = QStringLiteral("invalid value \"") + value + QStringLiteral("\" for ") + arg +
                  QStringLiteral(" (see --help)");
        return false;
      }
    } else if (arg.startsWith(QLatin1String("--"))) {
      error = QStringLiteral("unknown option \"") + arg + QStringLiteral("\" (see --help)");
      return false;
    } else {
      // Anything not starting with "--" is a FILE, made absolute against the current directory at
      // parse time.
      request.Files << QFileInfo(arg).absoluteFilePath();
    }
  }
  if (request.Files.isEmpty()) {
    error = QStringLiteral("convert needs at least one file (see --help)");
    return false;
  }
  // Checked even when --catalogue was not given, since the request starts with the default path.
  if (!QFileInfo(request.CatalogueFile).isFile()) {
    error = QStringLiteral("format catalogue not found: ") + request.CatalogueFile;
    return false;
  }
  return true;
}

int RunConvertCommand(const TConvertRequest& request, const QString& libPath, std::ostream& out,
                      std::ostream& err, TRawNames* names) {
  ClearCommandStop();
  TCommandWriter writer;
  TFFEncoder encoder;
  TCommandLog log(encoder, writer, err);
  if (!LoadEncoderLibraries(encoder, libPath)) {
    writer.Line(err, "tavrin-convert: " + encoder.LastErrMsg());
    return 1;
  }

  // The user's settings file stays as it is: the run reads and writes a copy.
  const TScratchFolder scratch;
  if (!scratch.IsValid()) {
    writer.Line(err, "tavrin-convert: cannot make a scratch folder in " +
                         TScratchFolder::Root().toStdString());
    return 1;
  }
  const QString settingsFile = scratch.FilePath(QStringLiteral("settings.ini"));
  // The user's file is copied only when it exists; a failed copy ends the run before anything is
  // written.
  if (QFileInfo(request.SettingsFile).isFile() &&
      !QFile::copy(request.SettingsFile, settingsFile)) {
    writer.Line(
        err, "tavrin-convert: cannot copy the settings file " + request.SettingsFile.toStdString());
    return 1;
  }
  // Gives the owner read and write access on the copy, so the writes below work even when the
  // user's own file was read-only.
  QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner);
  try {
    TIniFile settings(settingsFile);
    // -1 leaves the format code already in the copied settings; "OutPutDir" is the key as written
    // in the settings file.
    if (request.FormatCode >= 0)
      settings.WriteInteger(QStringLiteral("settings"), QStringLiteral("FormatCode"),
                            request.FormatCode);
    if (!request.OutputDir.isEmpty())
      settings.WriteString(QStringLiteral("settings"), QStringLiteral("OutPutDir"),
                           request.OutputDir);
  } catch (const std::exception& e) {
    writer.Line(err, std::string("tavrin-convert: ") + e.what());
    return 1;
  }

  TCommandQuestions questions(writer, err);
  TJobList list(encoder, settingsFile, request.CatalogueFile, questions);
  // A folder stands for the media files inside it and its subfolders.
  SourceFiles::TRawNameAlias alias;
  if (names)
    alias = [names](const QByteArray& path) { return names->Name(path); };
  const SourceFiles::TFolderScan scan = SourceFiles::ExpandPaths(request.Files, {}, alias);
  // Starts false when the scan met unreadable paths or names that are not UTF-8, so those make the
  // exit code 1 even though other files run.
  bool allAdded = scan.Unreadable.isEmpty() && scan.NotUtf8.isEmpty();
  for (const QString& path : scan.Unreadable)
    writer.Line(err, "tavrin-convert: " + path.toStdString() + ": cannot be read");
  for (const QString& path : scan.NotUtf8)
    writer.Line(err, "tavrin-convert: " + path.toStdString() +
                         ": the name is not valid UTF-8 and cannot be handled");
  // Files found through aliases are inside their folder by their original bytes.
  const auto original = [names](const QString& path) {
    return names ? names->Restore(path.toStdString()) : path.toStdString();
  };
  // Each folder argument must yield at least one file. The comparison uses original bytes and a
  // trailing '/', so that "/a/b" does not claim "/a/bc/x".
  for (const QString& path : request.Files) {
    if (!QFileInfo(path).isDir())
      continue;
    const std::string folder = original(QFileInfo(path).absoluteFilePath() + QLatin1Char('/'));
    if (std::none_of(scan.Files.begin(), scan.Files.end(),
                     [&](const QString& file) { return original(file).starts_with(folder); })) {
      allAdded = false;
      writer.Line(err, "tavrin-convert: " + path.toStdString() + ": no media files in the folder");
    }
  }
  list.AddFiles(scan.Files);
  // A file the list did not take in under its own caption is explained through WhyNotAdded.
  for (const QString& file : scan.Files) {
    bool listed = false;
    for (int row = 0; row < list.Count() && !listed; ++row)
      listed = list.Caption(row) == file;
    if (!listed) {
      allAdded = false;
      writer.Line(err,
                  "tavrin-convert: " + file.toStdString() + ": " + WhyNotAdded(file).toStdString());
    }
  }
  // The edits are copied onto every record only after all files are added, so that each one gets
  // the same trim, crop, watermark and effects.
  for (int row = 0; row < list.Count(); ++row)
    ApplyEdits(request.Edits, list.Record(row));
  // With nothing to convert, the run returns 1; the reasons have already been written to `err`.
  if (list.Count() == 0)
    return 1;

  TCommandView view(writer, out, err, names);
  TConversionDriver driver(encoder, list, settingsFile, request.CatalogueFile, questions, view);
  // Must be set before Start: TaskEnded and the stop poll both reach the driver through this
  // pointer.
  view.Driver = &driver;
  const int tasks = driver.Start();
  // A stop wins over any results and gives 130.
  if (view.Stopped)
    return 130;
  // Every listed file must have become a task, and every task must have finished.
  const bool allFinished = tasks == list.Count() && driver.FinishedCount() == tasks;
  return allAdded && allFinished && !view.Failed ? 0 : 1;
}
