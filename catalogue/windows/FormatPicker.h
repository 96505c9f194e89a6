#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QToolButton;

// The grouped format picker: a read-only field with the current format's name (edt1), an arrow
// button (imgbtn1) and a drop-down list (lst1) of collapsible groups built from the format names
// and the settings file's "lstformat" states.
//
// The main window's picker opens upwards and stores a picked format in the settings file at once;
// the Settings window's opens downwards and leaves storing to its "&Ok".
class TFormatPicker : public QWidget {
  Q_OBJECT

 public:
  struct TStyle {
    bool OpensUpwards = true;
    int MaxListHeight = 386;  // list height limit; below it rows x 20 + 20
    bool StoresPick = true;   // write "FormatName"/"FormatCode" when a format is picked
  };
  static TStyle MainWindowStyle() { return {true, 386, true}; }
  static TStyle SettingsStyle() { return {false, 247, false}; }

  TFormatPicker(const QString& settingsFile, TStyle style, QWidget* parent = nullptr);
  ~TFormatPicker() override;

  // Empties and refills the list: every group row with its stored state (collapsed when not
  // stored), the format rows of the expanded groups, and the field showing `formatName` (the
  // stored "FormatName" when null), with its row selected.
  void Build(const QString& formatName = QString());
  // Writes every group's collapsed state into "lstformat".
  void SaveGroupStates();

  // The field click and the arrow button: close an open list, otherwise open it.
  void ToggleFromField();
  void ToggleFromArrow();
  void OpenList(bool fromField);
  void CloseList();
  bool ListOpen() const;
  // The height the list takes for its current row count.
  int ListHeightFor(int rowCount) const;

  // A mouse press at `x` pixels from the left edge of row `row`: toggles a group within 20
  // pixels, picks a format row; a double-click toggles a group.
  void PressRow(int row, int x);
  void DoubleClickRow(int row);
  void ToggleGroup(int row);

  QString FormatName() const { return formatName_; }
  int FormatCode() const { return formatCode_; }
  void SetCurrentFormat(int code, const QString& name);

  QLineEdit* Field() const { return edt1_; }
  QToolButton* ArrowButton() const { return imgbtn1_; }
  QListWidget* List() const { return lst1_; }

 signals:
  // A format row was picked (after the settings were written, when this picker stores them).
  void FormatPicked(int code, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddGroupRow(int group, bool collapsed);
  void InsertFormatRows(int groupRow, int group);
  void SelectRowNamed(const QString& name);
  void PlaceList();

  QString settingsFile_;
  TStyle style_;
  QLineEdit* edt1_;
  QToolButton* imgbtn1_;
  QListWidget* lst1_;
  QString formatName_;
  int formatCode_ = 1;
  bool pressToggled_ = false;  // the press of a double-click already toggled the group
};
