#pragma once

#include <QMetaType>

// What stands behind one row of the format picker: a group row (IsGroup, Code = group number,
// Collapsed = its state) or a format row (IsEntry, Code = format code).
struct TItemInfo {
  bool IsEntry = false;
  bool IsGroup = false;
  bool Collapsed = false;
  int Code = 0;

  static TItemInfo Group(int group, bool collapsed) { return {false, true, collapsed, group}; }
  static TItemInfo Entry(int code) { return {true, false, false, code}; }
};

Q_DECLARE_METATYPE(TItemInfo)
