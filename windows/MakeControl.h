#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

// A captioned control (button, check box, label) with its object name at a fixed place in its
// parent: the windows of this application lay out their controls by position.
template <class TControl>
TControl* MakeControl(const QString& text, const char* name, QWidget* parent, const QRect& at) {
  auto* control = new TControl(text, parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(at);
  return control;
}
