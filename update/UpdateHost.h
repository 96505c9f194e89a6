#pragma once

#include <QString>

// The main window's side of the update check: the question to the user, the browser, the close
// and the error presentation. Every call comes from the main thread.
class TUpdateHost {
 public:
  virtual ~TUpdateHost() = default;

  // A Yes/No question box; true for Yes.
  virtual bool AskUpgrade(const QString& caption, const QString& text) = 0;
  // Opens the newest installer's address with the default web browser.
  virtual void OpenDownload(const QString& address) = 0;
  // Closes the main window without its exit question. The check object may be destroyed here.
  virtual void CloseForUpdate() = 0;
  // Shows an error of the check (a version number that is not a number) as the application
  // shows any error.
  virtual void ShowUpdateError(const QString& text) = 0;
};
