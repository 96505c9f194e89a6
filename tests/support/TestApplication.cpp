// The widgets of the catalogue need a QApplication; it lives for the whole test program (each
// test case runs as its own process, so this is one application per case).
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class TApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Widgets tests never need a display, whatever the environment the runner passes.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[32] = "tavrin_catalogue_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

}  // namespace
