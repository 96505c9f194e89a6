#pragma once

#include <QString>

// What the application asks of the desktop: show a folder in the file manager, open a web
// address in the browser, power the computer off. Everything goes through one replaceable
// object so that tests can install a recorder: no test may start a file manager, open a browser
// or power off the machine it runs on.
class TShellServices {
 public:
  virtual ~TShellServices() = default;
  virtual void OpenFolder(const QString& folder) = 0;
  virtual void OpenAddress(const QString& address) = 0;
  // A forced power-off: running programs are not asked to save their work.
  virtual void PowerOff() = 0;
};

// The services in use (the desktop's unless replaced). Main thread only.
TShellServices& ShellServices();
// Installs `services` (not owned; it must outlive its use); nullptr restores the desktop's.
void SetShellServices(TShellServices* services);
