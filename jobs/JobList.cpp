/*
 * Keeps the list of source files to convert as a Qt table model, one row per distinct path, each
 * with its column texts, a check flag and its own conversion record. The sources_ set mirrors the
 * rows' source paths, so every add skips a path that is already listed. AddFiles probes the files
 * on the calling thread, while BeginAddFiles probes them on the adder_ thread and posts each
 * result back to the main thread, where AppendRow inserts the row. StopAdder, which the destructor
 * also runs, cancels that thread and waits for it to end.
 */
#include "jobs/JobList.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileStore.h"
#include "media/engine/AVProbe.h"
#include "media/engine/FFEncoder.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/MainThread.h"
#include "settings/IniFile.h"

namespace {

const QString SettingsSection = QStringLiteral("settings");

}  // namespace

TJobList::TJobList(TFFEncoder& encoder, const QString& settingsFile, const QString& catalogueFile,
                   TUserQuestions& questions, QObject* parent)
    : QAbstractTableModel(parent),
      encoder_(encoder),
      settingsFile_(settingsFile),
      catalogueFile_(catalogueFile),
      naming_(settingsFile, questions) {}

TJobList::~TJobList() {
  // The adder thread reads cancelAdd_ and adderRunning_ of this object, so it has to end before
  // the members are destroyed.
  StopAdder();
}

int TJobList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int TJobList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TJobList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !ValidRow(index.row()) || index.column() < 0 ||
      index.column() >= ColumnCount)
    return {};
  const TRow& row = rows_[index.row()];
  // The tooltip repeats the cell's text, and only the source column carries a check box.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return row.Texts[index.column()];
  if (role == Qt::CheckStateRole && index.column() == colSource)
    return row.Checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TJobList::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colSource ||
      !ValidRow(index.row()))
    return false;
  // Only Qt::Checked ticks the row; a partially checked value (1) counts as unchecked.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TJobList::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == colSource)
    result |= Qt::ItemIsUserCheckable;
  return result;
}

QVariant TJobList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  const QString title = ColumnTitle(section);
  // Sections outside the five columns get a null QVariant, so the view falls back to its own
  // header text.
  return title.isEmpty() ? QVariant() : QVariant(title);
}

QString TJobList::ColumnTitle(int column) {
  switch (column) {
    case colSource:
      return QStringLiteral("Source");
    case colLength:
      return QStringLiteral("Length");
    case colTrimmedLength:
      return QStringLiteral("Trimmed Length");
    case colDestination:
      return QStringLiteral("Destination File");
    case colProgress:
      return QStringLiteral("Progress");
    default:
      return {};
  }
}

TJobList::TAddContext TJobList::AddContext() const {
  // The format code is read on every add, so the extension and zoom mode follow the format chosen
  // at that moment; a catalogue entry without FileExt gives ".mp4".
  const int code = TIniFile(settingsFile_)
                       .ReadInteger(SettingsSection, QStringLiteral("FormatCode"),
                                    FormatNames::DefaultFormatCode);
  TProfileStore store(catalogueFile_, settingsFile_);
  TAddContext context;
  context.Extension =
      QLatin1Char('.') + store.Catalogue().ReadString(FormatNames::SectionName(code),
                                                      QStringLiteral("FileExt"), "mp4");
  context.ZoomMode = store.ZoomMode(code);
  return context;
}

// Drops paths already listed and repeats within the batch, and keeps each file's index in `paths`:
// for ["a","b","a"] with "b" already listed, the result is {a, 0}.
QList<TJobList::TPending> TJobList::NewFiles(const QStringList& paths) const {
  QList<TPending> pending;
  QSet<QString> seen;
  for (int position = 0; position < paths.size(); ++position) {
    const QString& path = paths[position];
    if (sources_.contains(path) || seen.contains(path))
      continue;
    seen.insert(path);
    pending.push_back({path, position});
  }
  return pending;
}

// Folders and files the probe cannot open give NotMedia; a file that opens but yields no stream
// info gives -1.
int64_t TJobList::ProbeDuration(const QString& path) {
  if (QFileInfo(path).isDir())
    return NotMedia;
  TAVProbe probe;
  if (!probe.LoadFile(path))
    return NotMedia;
  TFileStreamInfo info;
  return probe.GetFileStreamInfo(info) ? info.Duration : -1;
}

bool TJobList::AppendRow(const TPending& file, int64_t duration, const TAddContext& context) {
  // The path is checked again because the list may have gained it since NewFiles filtered the
  // batch.
  if (duration == NotMedia || sources_.contains(file.Path))
    return false;
  const QString output = naming_.OutputName(file.Path, context.Extension);
  // Whole seconds, truncated: 90,500,000 µs shows "90", and an unknown duration of -1 shows "0".
  const QString seconds = QString::number(duration / 1000000);
  TRow row;
  row.Texts[colSource] = file.Path;
  row.Texts[colLength] = seconds;
  row.Texts[colTrimmedLength] = seconds;
  // The column shows only the file name, while the record keeps the full output path.
  row.Texts[colDestination] = QFileInfo(output).fileName();
  row.Record = std::make_unique<TlvFilesRecord>();
  row.Record->BatchIndex = file.Position;
  row.Record->SourceFile = file.Path;
  row.Record->OutputFile = output;
  row.Record->DurationSeconds = static_cast<int32_t>(duration / 1000000);
  row.Record->ZoomMode = context.ZoomMode;

  // Qt's model contract requires beginInsertRows before the row exists and endInsertRows after.
  beginInsertRows(QModelIndex(), Count(), Count());
  rows_.push_back(std::move(row));
  sources_.insert(file.Path);
  endInsertRows();
  return true;
}

int TJobList::AddFiles(const QStringList& paths, const TAddProgress& progress,
                       QStringList* notOpened) {
  // Without the encoder libraries nothing is probed and 0 is returned.
  if (!FFLoader().LibsLoaded(EncoderLibraries))
    return 0;
  const TAddContext context = AddContext();
  const int total = static_cast<int>(paths.size());
  int added = 0;
  for (const TPending& file : NewFiles(paths)) {
    // The callback gets the file's index in `paths` and the size of `paths`; returning false stops
    // the loop, and rows already added stay.
    if (progress && !progress(file.Position, total))
      break;
    const int64_t duration = ProbeDuration(file.Path);
    // Folders are skipped without being reported; only other paths that would not open are listed.
    if (duration == NotMedia && notOpened != nullptr && !QFileInfo(file.Path).isDir())
      *notOpened << file.Path;
    added += AppendRow(file, duration, context) ? 1 : 0;
  }
  return added;
}

bool TJobList::BeginAddFiles(const QStringList& paths) {
  // While an add is still running this refuses to start another. A finished thread is joined
  // before adder_ is assigned again, because assigning to a joinable std::thread terminates the
  // program.
  if (Adding() || !FFLoader().LibsLoaded(EncoderLibraries))
    return false;
  if (adder_.joinable())
    adder_.join();
  const TAddContext context = AddContext();
  const QList<TPending> pending = NewFiles(paths);
  // The flags are set before the thread starts, so Adding() is true as soon as this returns.
  cancelAdd_ = false;
  adding_ = true;
  addedInBackground_ = 0;
  adderRunning_ = true;
  // The files are probed on a thread of their own; each result comes back to this thread as a
  // queued call, so rows appear as their files are probed while the window keeps working.
  // Queued calls to this object are dropped with it.
  // Results go to the main thread through the engine's own queue, whose hand-over the thread
  // sanitizer can follow; calls that arrive after the list is gone are dropped.
  const QPointer<TJobList> self(this);
  adder_ = std::thread([this, self, context, pending] {
    const int total = static_cast<int>(pending.size());
    int done = 0;
    for (const TPending& file : pending) {
      if (cancelAdd_.load())
        break;
      const int64_t duration = ProbeDuration(file.Path);
      ++done;
      // Here `total` counts only the new files, whereas AddFiles reports positions against all of
      // `paths`.
      PostToMainThread([this, self, file, duration, context, done, total] {
        if (!self)
          return;
        if (AppendRow(file, duration, context))
          ++addedInBackground_;
        emit AddProgress(done, total);
      });
    }
    // This is posted after a cancel too, so adding_ always clears and AddFinished reports how many
    // rows were appended.
    PostToMainThread([this, self] {
      if (!self)
        return;
      adding_ = false;
      emit AddFinished(addedInBackground_);
    });
    // Cleared last, after the final post, because StopAdder waits for this flag before joining.
    adderRunning_ = false;
  });
  return true;
}

void TJobList::CancelAdd() {
  cancelAdd_ = true;
}

void TJobList::StopAdder() {
  CancelAdd();
  // The probe's log lines may be waiting for this thread: keep its calls running meanwhile.
  while (adderRunning_.load())
    ProcessMessages();
  if (adder_.joinable())
    adder_.join();
}

// Returns the row to select next: the same index, the new last row when the last row was removed,
// or -1 when the list is empty. For example, removing row 2 of 3 returns 1.
int TJobList::Remove(int row) {
  if (!ValidRow(row))
    return -1;
  beginRemoveRows(QModelIndex(), row, row);
  sources_.remove(rows_[row].Texts[colSource]);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  if (rows_.empty())
    return -1;
  return row < Count() ? row : Count() - 1;
}

void TJobList::Clear() {
  if (rows_.empty())
    return;
  // The encoder's tasks refer to rows, so they are cleared along with them.
  encoder_.ClearTasks();
  beginResetModel();
  rows_.clear();
  sources_.clear();
  endResetModel();
}

void TJobList::ChangeAllChecks(int mode) {
  if (rows_.empty())
    return;
  for (TRow& row : rows_)
    row.Checked = mode == 2 ? !row.Checked : mode == 1;
  emit dataChanged(index(0, colSource), index(Count() - 1, colSource), {Qt::CheckStateRole});
}

void TJobList::CheckAll() {
  ChangeAllChecks(1);
}

void TJobList::UncheckAll() {
  ChangeAllChecks(0);
}

void TJobList::ReverseCheck() {
  ChangeAllChecks(2);
}

void TJobList::Check(int row) {
  SetChecked(row, true);
}

void TJobList::Uncheck(int row) {
  SetChecked(row, false);
}

bool TJobList::IsChecked(int row) const {
  return ValidRow(row) && rows_[row].Checked;
}

void TJobList::SetChecked(int row, bool checked) {
  // An unchanged state emits no signal.
  if (!ValidRow(row) || rows_[row].Checked == checked)
    return;
  rows_[row].Checked = checked;
  const QModelIndex cell = index(row, colSource);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

int TJobList::CheckedCount() const {
  int count = 0;
  for (const TRow& row : rows_)
    count += row.Checked ? 1 : 0;
  return count;
}

QString TJobList::Caption(int row) const {
  return Text(row, colSource);
}

QString TJobList::Text(int row, int column) const {
  if (!ValidRow(row) || column < 0 || column >= ColumnCount)
    return {};
  return rows_[row].Texts[column];
}

TlvFilesRecord& TJobList::Record(int row) {
  // at() throws std::out_of_range for a bad row, unlike Text, which returns an empty string.
  return *rows_.at(row).Record;
}

const TlvFilesRecord& TJobList::Record(int row) const {
  return *rows_.at(row).Record;
}

// Rows are matched by address, which stays stable because each record lives in its own unique_ptr
// while rows_ grows or shrinks.
int TJobList::RowOf(const TlvFilesRecord& record) const {
  for (int row = 0; row < Count(); ++row)
    if (rows_[row].Record.get() == &record)
      return row;
  return -1;
}

void TJobList::SetText(int row, int column, const QString& text) {
  // `column` is not range-checked here, and setting the same text again emits nothing.
  if (!ValidRow(row) || rows_[row].Texts[column] == text)
    return;
  rows_[row].Texts[column] = text;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void TJobList::SetProgressText(int row, const QString& text) {
  SetText(row, colProgress, text);
}

void TJobList::SetTrimmedLengthText(int row, const QString& text) {
  SetText(row, colTrimmedLength, text);
}
