#pragma once

#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "editing/LvFilesRecord.h"
#include "jobs/OutputNaming.h"

class TFFEncoder;
class TUserQuestions;

// The file list's data: one row per source file with its five texts, its check box and its own
// job record. Selection and focus belong to the view; the operations that change the rows return
// the row the view should select. Main thread only.
class TJobList : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn : int {
    colSource = 0,         // "Source": the full path (the row's caption); carries the check box
    colLength = 1,         // "Length": whole seconds
    colTrimmedLength = 2,  // "Trimmed Length": whole seconds
    colDestination = 3,    // "Destination File": the output file's name without its folder
    colProgress = 4,       // "Progress": "" or "57%"
    ColumnCount = 5,
  };

  // `encoder` probes the files being added (its libraries loaded by the owner); the INI paths
  // are the settings file and the format catalogue; `questions` shows the output-folder notice.
  // All must outlive the list.
  TJobList(TFFEncoder& encoder, const QString& settingsFile, const QString& catalogueFile,
           TUserQuestions& questions, QObject* parent = nullptr);
  ~TJobList() override;

  // QAbstractTableModel. The check state is Qt::CheckStateRole on column colSource (setData
  // accepts it there); the texts are Qt::DisplayRole; headers come from headerData.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  static QString ColumnTitle(int column);

  // Adds the picked files in their order: folders, files already in the list (exact path,
  // case-sensitive) and files the engine cannot open are skipped silently. BatchIndex is a file's
  // position among `paths`. Every engine task is removed afterwards. Returns the number of rows
  // added; the view then selects row 0 when the list is not empty. Does nothing (0) when the
  // codec libraries are not loaded.
  // `progress`, when given, is called before each path with its position and the number of
  // paths; false stops adding (the rows added so far stay). `notOpened`, when given, receives the
  // files that the engine could not open.
  using TAddProgress = std::function<bool(int done, int total)>;
  int AddFiles(const QStringList& paths, const TAddProgress& progress = {},
               QStringList* notOpened = nullptr);
  // Adds the picked files as AddFiles does, probing them on a worker thread: each row appears
  // when its file has been probed, AddProgress reports every file handled, and AddFinished the
  // number of rows added (also after CancelAdd, which keeps the rows added so far). False (nothing
  // started) while an addition runs or when the codec libraries are not loaded.
  bool BeginAddFiles(const QStringList& paths);
  void CancelAdd();
  bool Adding() const { return adding_; }
  // Deletes `row` (nothing for an invalid row) and returns the row to select: the one now at the
  // removed position, the new last row when the last was removed, -1 when the list is empty
  // (the view then stops the preview).
  int Remove(int row);
  // Removes every engine task and every row (nothing on an empty list).
  void Clear();

  void CheckAll();
  void UncheckAll();
  void ReverseCheck();
  void Check(int row);
  void Uncheck(int row);
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  int CheckedCount() const;

  int Count() const { return static_cast<int>(rows_.size()); }
  // The row's source path.
  QString Caption(int row) const;
  // The row's text in `column`.
  QString Text(int row, int column) const;
  // The row's job record; `row` must be valid.
  TlvFilesRecord& Record(int row);
  const TlvFilesRecord& Record(int row) const;
  // The row of the given record, or -1.
  int RowOf(const TlvFilesRecord& record) const;

  void SetProgressText(int row, const QString& text);
  void SetTrimmedLengthText(int row, const QString& text);

  TOutputNaming& OutputNaming() { return naming_; }

 signals:
  void AddProgress(int done, int total);
  void AddFinished(int added);

 private:
  // What every added row takes from the current format.
  struct TAddContext {
    QString Extension;
    QString ZoomMode;
  };
  // A file to add and its position among the picked files.
  struct TPending {
    QString Path;
    int Position = 0;
  };
  static constexpr int64_t NotMedia = INT64_MIN;
  TAddContext AddContext() const;
  // The picked files not yet in the list, each once.
  QList<TPending> NewFiles(const QStringList& paths) const;
  // The file's duration (µs, -1 unknown), or NotMedia for a folder or a file that cannot be
  // opened. Any thread.
  static int64_t ProbeDuration(const QString& path);
  // False (no row) for NotMedia or a path already listed.
  bool AppendRow(const TPending& file, int64_t duration, const TAddContext& context);
  // Cancels a background addition and waits for its thread.
  void StopAdder();

  struct TRow {
    QString Texts[ColumnCount];
    bool Checked = true;
    std::unique_ptr<TlvFilesRecord> Record;
  };

  bool ValidRow(int row) const { return row >= 0 && row < Count(); }
  void SetText(int row, int column, const QString& text);
  void ChangeAllChecks(int mode);  // 0 uncheck, 1 check, 2 reverse

  TFFEncoder& encoder_;
  QString settingsFile_;
  QString catalogueFile_;
  TOutputNaming naming_;
  std::vector<TRow> rows_;
  QSet<QString> sources_;  // the rows' source paths: the duplicate check does not scan the rows

  // Background addition.
  std::thread adder_;
  std::atomic<bool> cancelAdd_{false};
  std::atomic<bool> adderRunning_{false};
  bool adding_ = false;  // until AddFinished (main thread)
  int addedInBackground_ = 0;
};
