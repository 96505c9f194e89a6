/*
 * Routes exceptions that no handler caught to one process-wide presenter held in a file-level
 * pointer. TApplication::notify catches whatever an event handler throws and hands it to the
 * installed presenter. Present(exception_ptr) rethrows to recover the type: a std::exception goes
 * to the overload that picks the icon, anything else to a fixed "Unknown error." box.
 */
#include "windows/ErrorPresenter.h"

#include "media/engine/FFmpegException.h"

namespace {

TErrorPresenter* installed = nullptr;

}  // namespace

QString TErrorPresenter::WithFullStop(const QString& message) {
  // Only the last character is compared, so "Disk full" gains a full stop while "Done." and ""
  // come back unchanged.
  if (!message.isEmpty() && message.back() > QLatin1Char('.'))
    return message + QLatin1Char('.');
  return message;
}

void TErrorPresenter::Present(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Present(e);
  } catch (...) {
    ShowBox(QMessageBox::Critical, QApplication::applicationName(),
            QStringLiteral("Unknown error."));
  }
}

void TErrorPresenter::Present(const std::exception& error) {
  const QString text = WithFullStop(QString::fromUtf8(error.what()));
  // The type changes only the icon; the caption and text are built the same way for every
  // exception.
  const bool engine = dynamic_cast<const FFmpegException*>(&error) != nullptr;
  ShowBox(engine ? QMessageBox::Warning : QMessageBox::Critical, QApplication::applicationName(),
          text);
}

TErrorPresenter* TErrorPresenter::Installed() {
  return installed;
}

void TErrorPresenter::Install(TErrorPresenter* presenter) {
  installed = presenter;
}

void TErrorPresenter::ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  // A modal box parented on the active window, if there is one; exec blocks until the user closes
  // it.
  QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Without a presenter there is nobody to tell; ending the process would lose the user's list.
    if (TErrorPresenter* presenter = TErrorPresenter::Installed())
      presenter->Present(std::current_exception());
    // False tells Qt the event was not handled.
    return false;
  }
}
