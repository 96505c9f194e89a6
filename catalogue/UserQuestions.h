#pragma once

#include <QString>

// The few ways the catalogue's rules talk to the user: a Yes/No question, a notice with an OK
// button, and the system beep. The windows answer with message boxes; the command-line front end
// and the tests answer without any user interface.
class TUserQuestions {
 public:
  virtual ~TUserQuestions() = default;
  // True for Yes.
  virtual bool YesNo(const QString& caption, const QString& text) = 0;
  virtual void Notice(const QString& caption, const QString& text) = 0;
  virtual void Beep() = 0;
};

// Answers every question with Yes and ignores notices and beeps (batch conversion).
class TAnswerYes : public TUserQuestions {
 public:
  bool YesNo(const QString&, const QString&) override { return true; }
  void Notice(const QString&, const QString&) override {}
  void Beep() override {}
};

// The caption of the application's own notices and questions.
inline constexpr const char* WarningCaption = "Warning";
