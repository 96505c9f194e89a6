/*
 * Builds the fixed-size About dialog: a painted product picture, the title in bold, a rich-text
 * link and an Ok button that accepts. Activating the link goes through ShellServices().OpenAddress
 * with the stored address, and each show centres the dialog on its owner's window.
 */
#include "windows/frmAbout.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "windows/ShellServices.h"

namespace {

// The 33 x 33 product picture: a film frame with a play mark.
QPixmap ProductPicture() {
  QPixmap picture(33, 33);
  // Transparent fill keeps the corners outside the rounded frame clear.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 72, 140));
  painter.setPen(QColor(20, 36, 80));
  // The half-pixel offset puts the one-pixel pen on pixel centres so the border stays sharp.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 32, 32), 5, 5);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  // A triangle pointing right, the play mark.
  const QPointF play[] = {{12, 9}, {12, 24}, {25, 16.5}};
  painter.drawPolygon(play, 3);
  return picture;
}

}  // namespace

TfrmAbout::TfrmAbout(const QString& title, const QString& productPageLink, QWidget* parent)
    : QDialog(parent), link_(productPageLink) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(360, 190);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("imgLogo"));
  picture->setPixmap(ProductPicture());
  picture->setGeometry(20, 24, 33, 33);

  lblAppNameVer_ = new QLabel(title, this);
  lblAppNameVer_->setObjectName(QStringLiteral("lblAppNameVer"));
  QFont bold = lblAppNameVer_->font();
  bold.setBold(true);
  lblAppNameVer_->setFont(bold);
  lblAppNameVer_->setGeometry(68, 24, 280, 33);

  lblLink_ = new QLabel(this);
  lblLink_->setObjectName(QStringLiteral("lblLink"));
  // The address is HTML-escaped for the label's text; OpenLink uses the stored link_, not the
  // activated href.
  lblLink_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(link_.toHtmlEscaped()));
  lblLink_->setTextFormat(Qt::RichText);
  lblLink_->setCursor(Qt::PointingHandCursor);
  lblLink_->setGeometry(68, 72, 280, 22);
  // The address goes through the shell services, never straight to the desktop.
  lblLink_->setOpenExternalLinks(false);
  // The activated href is ignored; OpenLink opens link_.
  connect(lblLink_, &QLabel::linkActivated, this, [this] { OpenLink(); });

  btnOk_ = new QPushButton(QStringLiteral("&Ok"), this);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnOk_->setGeometry(270, 150, 75, 25);
  btnOk_->setDefault(true);
  connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::OpenLink() {
  ShellServices().OpenAddress(link_);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // Without a parent the dialog keeps its default placement.
  if (parentWidget() != nullptr) {
    const QRect owner = parentWidget()->window()->frameGeometry();
    // With an owner window centred at (500, 400) and the fixed 360 x 190 size, the dialog's
    // top-left lands at (320, 305).
    move(owner.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}
