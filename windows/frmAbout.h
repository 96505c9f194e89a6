#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The "About" window: a small product picture, the product title and a link to the product's
// page that opens in the browser (through the shell services). Fixed 360 x 190, modal.
class TfrmAbout : public QDialog {
 public:
  TfrmAbout(const QString& title, const QString& productPageLink, QWidget* parent = nullptr);

  QLabel* AppNameLabel() const { return lblAppNameVer_; }
  QLabel* LinkLabel() const { return lblLink_; }
  QPushButton* OkButton() const { return btnOk_; }
  // The link label's click.
  void OpenLink();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString link_;
  QLabel* lblAppNameVer_;
  QLabel* lblLink_;
  QPushButton* btnOk_;
};
