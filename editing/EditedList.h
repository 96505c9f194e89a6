#pragma once

#include <QString>

#include "editing/LvFilesRecord.h"

// The file list as the editing windows see it: its rows' job records, which row is selected,
// and the "Trimmed Length" cell. The main window implements it over its list; tests over plain
// records. Main thread only.
class TEditedList {
 public:
  virtual ~TEditedList() = default;
  virtual int RowCount() const = 0;
  // The selected row, or -1.
  virtual int SelectedRow() const = 0;
  virtual void SelectRow(int row) = 0;
  // `row` must be valid. The record stays where it is while the row exists.
  virtual TlvFilesRecord& Record(int row) = 0;
  virtual void SetTrimmedLengthText(int row, const QString& text) = 0;

  // The row an editing window works on: the selected one; when none is selected but the list has
  // rows, the first row, which is then selected. -1 for an empty list.
  int TakeRow() {
    int row = SelectedRow();
    if (row < 0 && RowCount() > 0) {
      row = 0;
      SelectRow(row);
    }
    return row;
  }
};
