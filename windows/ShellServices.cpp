#include "windows/ShellServices.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

// The desktop's default handlers (xdg-open underneath) and systemd-logind for the power-off.
class TDesktopShellServices : public TShellServices {
 public:
  void OpenFolder(const QString& folder) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  }
  void OpenAddress(const QString& address) override {
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
  }
  void PowerOff() override {
    // "-i" turns interactive authorisation off: the power-off is forced, as asked for. A refusal
    // by the system is not reported.
    QProcess::startDetached(QStringLiteral("systemctl"),
                            {QStringLiteral("poweroff"), QStringLiteral("-i")});
  }
};

TShellServices* installed = nullptr;

}  // namespace

TShellServices& ShellServices() {
  static TDesktopShellServices desktop;
  return installed != nullptr ? *installed : desktop;
}

void SetShellServices(TShellServices* services) {
  installed = services;
}
