// The file list's editing commands open their windows on the selected row, and what the windows
// store shows in the row.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "editing/EditRules.h"
#include "editing/windows/frmCrop.h"
#include "editing/windows/frmTrim.h"
#include "editing/windows/frmWaterMark.h"
#include "jobs/JobList.h"
#include "tests/support/TestMedia.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/FileListView.h"

namespace {

// Runs `withWindow` on the modal window the command opens, once it is up.
void WhenModal(const std::function<void(QWidget*)>& withWindow) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, withWindow] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      withWindow(modal);
    }
  });
  poll->start(20);
}

TEST_F(MainWindowTest, EditCommandsOpenTheirWindowsOnTheSelectedRow) {
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->AddFiles({TestMediaPath("h264_aac.mp4"), TestMediaPath("mpeg4_mp3.avi")}), 2);
  window->FileList()->SelectRow(1);

  QString caption;
  WhenModal([&](QWidget* modal) {
    auto* trim = qobject_cast<TfrmTrim*>(modal);
    ASSERT_NE(trim, nullptr);
    caption = trim->FileNameLabel()->text();
    trim->ResetCommand();
    trim->OkCommand();
  });
  MenuItem(window->PopupMenu(), "&Trim")->trigger();
  // Long paths (a deep build folder) are shortened the way the window shows them.
  EXPECT_EQ(caption, EditRules::ShortPath(TestMediaPath("mpeg4_mp3.avi"), 50, 44));
  EXPECT_EQ(window->Jobs().Text(1, TJobList::colTrimmedLength), "2");

  WhenModal([&](QWidget* modal) {
    auto* crop = qobject_cast<TfrmCrop*>(modal);
    ASSERT_NE(crop, nullptr);
    crop->Counter(EditRules::TCropSide::Up)->setValue(20);
    crop->OkCommand();
  });
  MenuItem(window->EditMenu(), "&Crop")->trigger();
  EXPECT_EQ(window->Jobs().Record(1).CropUpView, 20);
  EXPECT_EQ(window->Jobs().Record(1).CropTop, 18);

  WhenModal([&](QWidget* modal) {
    auto* mark = qobject_cast<TfrmWaterMark*>(modal);
    ASSERT_NE(mark, nullptr);
    mark->Brightness()->setValue(100);
    mark->OkCommand();
  });
  MenuItem(window->EditMenu(), "&Video Effect && Water Mark")->trigger();
  EXPECT_EQ(window->Jobs().Record(1).Brightness, 100);
  EXPECT_EQ(window->Jobs().Record(0).Brightness, 255);
}

}  // namespace
