// Tavrin Video Converter: start-up. The splash shows at once, then the main window; the process
// ends when the main window has closed.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include "media/engine/DecimalText.h"
#include "media/windows/PlatformChoice.h"
#include "media/windows/PreviewerWindow.h"
#include "settings/GlobalObject.h"
#include "windows/ErrorPresenter.h"
#include "windows/frmCover.h"
#include "windows/frmMain.h"

int main(int argc, char* argv[]) {
  // The preview needs X windows: on a Wayland desktop the windows go through XWayland.
  ApplyQtPlatformChoice();
  TApplication app(argc, argv);
  KeepCNumericLocale();
  // Conversions asked to show their pictures in a window of their own get one.
  RegisterPreviewerWindow();
  TfrmCover cover(TGlobalObject::ExecutableFolder());
  cover.show();
  cover.repaint();
  QApplication::processEvents();
  QApplication::setApplicationName(QString::fromLatin1(TGlobalObject::ProductTitleText));

  TfrmMain window;
  cover.SetMainWindow(&window);
  window.show();
  // Files and folders handed over by the desktop ("Open With", the menu entry's %F) join the
  // list once the window is up.
  QStringList paths;
  for (const QString& arg : QApplication::arguments().mid(1))
    paths << QFileInfo(arg).absoluteFilePath();
  if (!paths.isEmpty())
    QTimer::singleShot(0, &window, [&window, paths] { window.AddPaths(paths); });
  return app.exec();
}
