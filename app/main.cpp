// Tavrin Video Converter: start-up. Until the main window exists this shows a placeholder
// window captioned with the product title and version text.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "app/GlobalObject.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TGlobalObject global;
  global.SetStartupValues(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  global.SetVersionText(global.ComputeVersionText());
  QApplication::setApplicationName(global.ProductTitle());

  QMainWindow window;
  window.setWindowTitle(global.ProductTitle() + global.VersionText());
  auto* label = new QLabel(global.ProductTitle() + global.VersionText(), &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  window.resize(640, 480);
  window.show();
  return app.exec();
}
