/*
 * Answers the user questions with modal QMessageBox dialogs over the given parent. YesNo is true
 * only when Yes was chosen.
 */
#include "catalogue/windows/MessageBoxQuestions.h"

#include <QApplication>
#include <QMessageBox>

bool TMessageBoxQuestions::YesNo(const QString& caption, const QString& text) {
  return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void TMessageBoxQuestions::Notice(const QString& caption, const QString& text) {
  QMessageBox::information(parent_, caption, text, QMessageBox::Ok);
}

void TMessageBoxQuestions::Beep() {
  QApplication::beep();
}
