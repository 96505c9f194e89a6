/*
 * Tests a list-based format picker against a settings file in a fresh temporary directory. Each
 * test constructs a TFormatPicker on that file and calls Build to fill its list. It then drives
 * the picker through row presses, double clicks, real mouse events or the field, and checks the
 * list's rows, current row, field text, picked code and what lands in the settings file. Helpers
 * read the list back as a row index or as all row texts, so whole list states can be compared
 * before and after a toggle.
 */
#include "catalogue/windows/FormatPicker.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "catalogue/FormatNames.h"
#include "catalogue/windows/ItemInfo.h"
#include "settings/IniFile.h"
#include "tests/catalogue/CatalogueTest.h"

namespace {

class FormatPickerTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so every test starts from a settings file that does
  // not exist yet.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString SettingsFile() const { return dir_.filePath("settings.ini"); }
  // Gives -1 when no row matches the text exactly, and the first match when several do.
  static int RowOf(const TFormatPicker& picker, const QString& text) {
    const auto items = picker.List()->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? -1 : picker.List()->row(items.first());
  }
  // Row texts from top to bottom, used to compare whole list states rather than single rows.
  static QStringList Rows(const TFormatPicker& picker) {
    QStringList rows;
    for (int row = 0; row < picker.List()->count(); ++row)
      rows << picker.List()->item(row)->text();
    return rows;
  }

  QTemporaryDir dir_;
};

TEST_F(FormatPickerTest, FreshSettingsShowCollapsedGroupsAndTheDefaultName) {
  TFormatPicker picker(SettingsFile(), TFormatPicker::MainWindowStyle());
  picker.Build();
  // With no saved state every group is collapsed, so the list holds only the 29 group rows, and
  // each group's code equals its row.
  EXPECT_EQ(picker.List()->count(), 29);
  for (int row = 0; row < 29; ++row) {
    const TItemInfo info = picker.List()->item(row)->data(Qt::UserRole).value<TItemInfo>();
    EXPECT_TRUE(info.IsGroup && info.Collapsed && info.Code == row);
  }
  EXPECT_EQ(picker.Field()->text(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  EXPECT_EQ(picker.List()->currentRow(), -1);
  EXPECT_EQ(picker.FormatCode(), 1);
  EXPECT_TRUE(picker.Field()->isReadOnly());
}

TEST_F(FormatPickerTest, ExpandCollapsePickAndSave) {
  TFormatPicker picker(SettingsFile(), TFormatPicker::MainWindowStyle());
  picker.Build();
  const QStringList before = Rows(picker);
  const int psp = RowOf(picker, "Sony PSP");

  picker.PressRow(psp, 30);  // on the name: nothing
  EXPECT_EQ(Rows(picker), before);

  // Whether a press toggles depends on its x offset: here 12, 20, 5 and 1 toggle a group, while
  // 30, 40 and 100 do not. Expanding inserts the group's five formats right below its row.
  picker.PressRow(psp, 12);
  QStringList expected = before;
  for (int i = 0; i < 5; ++i)
    expected.insert(psp + 1 + i, FormatNames::FormatsOfGroup(4)[i]);
  EXPECT_EQ(Rows(picker), expected);
  picker.PressRow(psp, 20);
  EXPECT_EQ(Rows(picker), before);

  // A double-click on the name toggles once; a double-click whose press already toggled does
  // not toggle back.
  picker.PressRow(psp, 40);
  picker.DoubleClickRow(psp);
  EXPECT_EQ(Rows(picker).size(), before.size() + 5);
  picker.PressRow(psp, 5);
  picker.DoubleClickRow(psp);
  EXPECT_EQ(Rows(picker), before);

  const int dvd = RowOf(picker, "DVD Video");
  picker.PressRow(dvd, 1);
  // The spy is attached only after the DVD group is expanded, so it counts just the pick below.
  QSignalSpy picked(&picker, &TFormatPicker::FormatPicked);
  picker.OpenList(false);
  picker.PressRow(RowOf(picker, "DVD - PAL MPEG-2 Moive (*.mpg)"), 100);
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0][0].toInt(), 2201);
  EXPECT_FALSE(picker.ListOpen());
  EXPECT_EQ(picker.Field()->text(), "DVD - PAL MPEG-2 Moive (*.mpg)");
  const TIniFile settings(SettingsFile());
  EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "2201");
  EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "DVD - PAL MPEG-2 Moive (*.mpg)");

  // The expanded group survives a rebuild (a restart) through "lstformat".
  picker.SaveGroupStates();
  // The stored value is the group's collapsed flag: the expanded DVD Video group (code 22) is "0"
  // and the PSP group, collapsed again above, is "1".
  EXPECT_EQ(settings.ReadString("lstformat", "22", ""), "0");
  EXPECT_EQ(settings.ReadString("lstformat", "4", ""), "1");
  TFormatPicker next(SettingsFile(), TFormatPicker::MainWindowStyle());
  next.Build();
  // The rebuilt list has every group row plus the two rows of the one expanded group. Its current
  // row is restored from the saved format name.
  EXPECT_EQ(next.List()->count(), FormatNames::GroupCount() + 2);
  EXPECT_EQ(next.List()->currentItem()->text(), "DVD - PAL MPEG-2 Moive (*.mpg)");
}

TEST_F(FormatPickerTest, MousePressesGoThroughTheListRows) {
  TFormatPicker picker(SettingsFile(), TFormatPicker::MainWindowStyle());
  // The widget needs a size before visualItemRect can give usable row rectangles.
  picker.resize(300, 22);
  picker.Build();
  picker.OpenList(false);
  ASSERT_TRUE(picker.ListOpen());
  QListWidget* list = picker.List();
  // On a fresh list row 16 is the group with code 16.
  const QRect nokia = list->visualItemRect(list->item(16));
  QMouseEvent move(QEvent::MouseMove, nokia.center(), list->viewport()->mapToGlobal(nokia.center()),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &move);
  EXPECT_EQ(list->currentRow(), 16);  // the selection follows the pointer
  // The click lands 8 pixels in from the row's left edge, which toggles the group and puts its
  // first format at row 17.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(nokia.left() + 8, nokia.center().y()));
  EXPECT_EQ(list->item(17)->text(), "Nokia N Series MPEG-4 Video (*.mp4)");
  const QRect format = list->visualItemRect(list->item(17));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, format.center());
  EXPECT_EQ(picker.FormatCode(), 1600);
  EXPECT_FALSE(picker.ListOpen());

  // The field toggles the list.
  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  EXPECT_TRUE(picker.ListOpen());
  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  EXPECT_FALSE(picker.ListOpen());
}

TEST_F(FormatPickerTest, ListHeightRule) {
  TFormatPicker main(SettingsFile(), TFormatPicker::MainWindowStyle());
  // In the main window style 20 and 28 items both give 386, so the height has stopped growing by
  // 20 items; 10 items give 220. In the settings style 13 items give a lower height than 12.
  EXPECT_EQ(main.ListHeightFor(28), 386);
  EXPECT_EQ(main.ListHeightFor(20), 386);
  EXPECT_EQ(main.ListHeightFor(10), 220);
  TFormatPicker settings(SettingsFile(), TFormatPicker::SettingsStyle());
  EXPECT_EQ(settings.ListHeightFor(12), 260);
  EXPECT_EQ(settings.ListHeightFor(13), 247);
}

}  // namespace
