#include "media/engine/MainThread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The waits below are far longer than any test run: a wait that is not woken fails the test by
// returning false after it, instead of passing on a lucky timing.
constexpr auto kNeverInATest = std::chrono::milliseconds(60s);

class MainThreadWaitTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
};

// A worker waiting on a call into the main thread must be answered when the call is queued,
// not when a polling main thread next looks.
TEST_F(MainThreadWaitTest, AWorkersCallEndsTheWaitAndRuns) {
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    RunInMainThread([&] { ran = true; });
    returned = true;
  });
  while (!ran)
    ASSERT_TRUE(WaitForMessages(kNeverInATest));
  worker.join();
  EXPECT_TRUE(returned);

  // A posted call wakes the wait as well.
  std::atomic<bool> posted{false};
  std::thread poster([&] { PostToMainThread([&] { posted = true; }); });
  poster.join();
  EXPECT_TRUE(WaitForMessages(kNeverInATest));
  EXPECT_TRUE(posted);
}

TEST_F(MainThreadWaitTest, WakeEndsTheWaitAndNothingTimesOut) {
  std::thread waker([] { WakeMainThread(); });
  EXPECT_TRUE(WaitForMessages(kNeverInATest));
  waker.join();
  // The wake-up was used up: with nothing queued the wait runs out.
  EXPECT_FALSE(WaitForMessages(1ms));
}

}  // namespace
