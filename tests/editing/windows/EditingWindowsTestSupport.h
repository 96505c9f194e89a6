#pragma once

// Shared by the editing windows' tests: a file list of plain records and a picture measure (the
// waits and reference pictures come from the player's tests).

#include <functional>
#include <map>
#include <deque>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "editing/EditedList.h"
#include "tests/media/player/PlayerTestSupport.h"

// A file list of records; row 0 selected unless told otherwise.
class TRecordList : public TEditedList {
 public:
  std::deque<TlvFilesRecord> Records;  // rows stay in place as more are added
  int Selected = 0;
  std::map<int, QString> TrimmedCells;

  // Adds a row for `source` with the record's add-time values.
  TlvFilesRecord& Add(const QString& source);
  int RowCount() const override { return static_cast<int>(Records.size()); }
  int SelectedRow() const override { return Selected; }
  void SelectRow(int row) override { Selected = row; }
  TlvFilesRecord& Record(int row) override { return Records.at(row); }
  void SetTrimmedLengthText(int row, const QString& text) override { TrimmedCells[row] = text; }
};

// The mean of all bytes of a 24-bit picture (0 black .. 255 white).
double MeanLevel(const QImage& picture);

// The player's libraries and SDL, loaded once; the windows get a folder without libraries, so
// they use the loaded ones.
class EditingWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static QString LibFolder() { return QStringLiteral("/nonexistent/LibAV/"); }
};
