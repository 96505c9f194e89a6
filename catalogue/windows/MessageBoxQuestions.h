#pragma once

#include "catalogue/UserQuestions.h"

class QWidget;

// The windows' answers: modal message boxes over `parent` and the system beep.
class TMessageBoxQuestions : public TUserQuestions {
 public:
  explicit TMessageBoxQuestions(QWidget* parent = nullptr) : parent_(parent) {}

  bool YesNo(const QString& caption, const QString& text) override;
  void Notice(const QString& caption, const QString& text) override;
  void Beep() override;

 private:
  QWidget* parent_;
};
