#pragma once

#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QString>

// The one presentation of errors that no other code handled: a message box captioned with the
// application title, the error's text with a closing full stop, a warning icon for the engine's
// errors (FFmpegException) and an error icon for anything else. The application keeps running
// after each. Main thread only.
class TErrorPresenter {
 public:
  virtual ~TErrorPresenter() = default;

  // `message` with "." appended when it is not empty and its last character sorts after ".".
  static QString WithFullStop(const QString& message);

  // Presents the error held by `error` (an exception of any type).
  void Present(std::exception_ptr error);
  void Present(const std::exception& error);

  // The handler errors reaching the event loop go to (not owned); nullptr when none is installed.
  static TErrorPresenter* Installed();
  static void Install(TErrorPresenter* presenter);

 protected:
  // Shows the box; tests override it to record instead.
  virtual void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text);
};

// The application object: every exception that escapes an event handler is caught here and
// handed to the installed TErrorPresenter instead of ending the process.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};
