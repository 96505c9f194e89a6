/*
 * Tests the process-wide logger returned by FFLogger. It checks how pieces of library output are
 * joined into lines and split at newlines, kept apart per thread id. It also checks level
 * filtering of engine messages, level names and numbers, and real av_log output arriving through
 * the callback installed with avutil. The last test runs the handler on the Qt main thread.
 * Collect switches delivery to the logging thread and stores each line under a mutex, and TearDown
 * removes the handler and restores main-thread delivery and the info level.
 */
#include "media/engine/FFmpegLogger.h"

#include <atomic>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/MainThread.h"

namespace {

// Leaves the process-wide logger as it found it, so that the tests also pass in one process.
class LoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetLogLevel(llInfo);
  }
};

// Lines can arrive from several threads at once, so they are appended under Lock.
struct TCollected {
  std::mutex Lock;
  std::vector<TLogInfo> Lines;
};

// Collects delivered lines; handlers run on the logging thread unless a test says otherwise.
void Collect(TCollected& into) {
  // Delivering on the calling thread lets a test inspect Lines right after each call, without an
  // event loop.
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([&into](const void* sender, uint32_t thread, TLogLevel level,
                              const std::string& msg) {
    std::lock_guard guard(into.Lock);
    into.Lines.push_back({sender, thread, level, msg});
  });
}

TEST_F(LoggerTest, PiecesOfALibraryLineJoinWithThePrefixOfTheFirst) {
  TCollected got;
  Collect(got);
  TFFLogger& logger = FFLogger();
  // A piece without a newline is held as the start of thread 7's line, so nothing is delivered
  // yet.
  logger.AddLibraryOutput(7, AV_LOG_WARNING, "[mp4 @ 00AB]", "abc");
  EXPECT_TRUE(got.Lines.empty());
  // The newline completes "abc" plus "def" under the first piece's prefix, and "next" is held as
  // the start of the following line.
  logger.AddLibraryOutput(7, AV_LOG_WARNING, "[mp4 @ 00AB]", "def\nnext");
  ASSERT_EQ(got.Lines.size(), 1u);
  EXPECT_EQ(got.Lines[0].LogMsg, "[mp4 @ 00AB]abcdef");
  EXPECT_EQ(got.Lines[0].ThreadID, 7u);
  EXPECT_EQ(got.Lines[0].LogLevel, llWarning);
  // Library output is attributed to the logger itself as sender.
  EXPECT_EQ(got.Lines[0].Sender, &logger);
  // "[other]" does not appear because "next" already began this line, and the two newlines deliver
  // "next line" and then an empty line.
  logger.AddLibraryOutput(7, AV_LOG_ERROR, "[other]", " line\n\n");
  ASSERT_EQ(got.Lines.size(), 3u);
  EXPECT_EQ(got.Lines[1].LogMsg, "next line");
  EXPECT_EQ(got.Lines[2].LogMsg, "");
  // LastLog holds the most recently delivered line, here the empty one.
  EXPECT_EQ(logger.LastLog().LogMsg, "");
}

TEST_F(LoggerTest, LinesFromTwoThreadsNeverMix) {
  TCollected got;
  Collect(got);
  constexpr int kLines = 300;
  const auto writer = [](char letter) {
    // Each writer passes its own thread id, and pieces are buffered per id, so the three pieces of
    // a line stay together however the threads interleave.
    const uint32_t id = CurrentThreadID();
    for (int i = 0; i < kLines; ++i) {
      // Each line arrives in three pieces, as the libraries send them.
      FFLogger().AddLibraryOutput(id, AV_LOG_INFO, "", std::string(5, letter));
      FFLogger().AddLibraryOutput(id, AV_LOG_INFO, "", std::to_string(i));
      FFLogger().AddLibraryOutput(id, AV_LOG_INFO, "", std::string(5, letter) + "\n");
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  ASSERT_EQ(got.Lines.size(), 2u * kLines);
  std::map<char, int> next;
  // Lines of one letter must arrive in the order written, and next counts them per letter from 0
  // to kLines - 1.
  for (const TLogInfo& line : got.Lines) {
    const char letter = line.LogMsg[0];
    const std::string expected =
        std::string(5, letter) + std::to_string(next[letter]++) + std::string(5, letter);
    EXPECT_EQ(line.LogMsg, expected);
  }
  EXPECT_EQ(next['a'], kLines);
  EXPECT_EQ(next['b'], kLines);
}

TEST_F(LoggerTest, EngineVerboseMessagesPassAtEveryLevelButQuiet) {
  TCollected got;
  Collect(got);
  TFFLogger& logger = FFLogger();
  const int sender = 0;
  // At llError, llInfo is dropped but llVerbose still passes, while llQuiet silences even
  // llVerbose.
  logger.SetLogLevel(llError);
  logger.Log(&sender, llVerbose, "report");
  logger.Log(&sender, llInfo, "dropped");
  logger.LogFmt(&sender, llError, "%s %d", "failed", 3);
  logger.SetLogLevel(llQuiet);
  logger.Log(&sender, llVerbose, "silent");
  ASSERT_EQ(got.Lines.size(), 2u);
  EXPECT_EQ(got.Lines[0].LogMsg, "report");
  EXPECT_EQ(got.Lines[0].Sender, &sender);
  // Engine messages carry the caller's sender and the calling thread's id.
  EXPECT_EQ(got.Lines[0].ThreadID, CurrentThreadID());
  EXPECT_EQ(got.Lines[1].LogMsg, "failed 3");
}

TEST_F(LoggerTest, LevelByName) {
  // Names match regardless of case and numbers are accepted too: "20" gives llError, "40" gives
  // llVerbose and "-8" gives llQuiet.
  const struct {
    const char* Text;
    TLogLevel Level;
  } cases[] = {{"Warning", llWarning}, {"20", llError},  {"QUIET", llQuiet},
               {"debug", llDebug},     {"40", llVerbose}, {"-8", llQuiet}};
  for (const auto& c : cases) {
    FFLogger().SetLogLevelByName(c.Text);
    EXPECT_EQ(FFLogger().LogLevel(), c.Level) << c.Text;
  }
  // An unknown name such as "loud" throws instead of changing the level.
  EXPECT_THROW(FFLogger().SetLogLevelByName("loud"), FFmpegException);
}

// A context the library logs about, with a class whose item name gives the prefix.
struct TLoggingContext {
  // av_log reads the AVClass pointer from the first member of the context, so Class must stay
  // first.
  const AVClass* Class;
};

// Supplies the name shown in the "[probe @ address]" prefix.
const char* ItemName(void*) { return "probe"; }

TEST_F(LoggerTest, LibraryOutputArrivesThroughTheCallback) {
  ASSERT_TRUE(FFLoader().LoadLib(libAVUtil)) << FFLoader().LastErrMsg();
  TCollected got;
  Collect(got);
  // Setting the logger's level also sets the library's own level, which filters av_log calls
  // before the callback.
  FFLogger().SetLogLevel(llVerbose);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_VERBOSE);

  AVClass avClass{};
  avClass.class_name = "probe";
  avClass.item_name = &ItemName;
  TLoggingContext ctx{&avClass};
  const std::string longText(10000, 'x');
  ff::av_log(&ctx, AV_LOG_ERROR, "first %s", "part; ");
  // A 10000-character piece checks that long output is joined whole.
  ff::av_log(&ctx, AV_LOG_ERROR, "%s\n", longText.c_str());
  // Debug is above the verbose level, so this line never reaches the handler.
  ff::av_log(nullptr, AV_LOG_DEBUG, "too detailed\n");
  // A null context gives a line without a prefix.
  ff::av_log(nullptr, AV_LOG_WARNING, "plain\n");

  ASSERT_EQ(got.Lines.size(), 2u);
  char address[32];
  // The prefix shows the context's address as 16 upper-case hex digits.
  std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(&ctx));
  EXPECT_EQ(got.Lines[0].LogMsg, "[probe @ " + std::string(address) + "]first part; " + longText);
  EXPECT_EQ(got.Lines[0].LogLevel, llError);
  EXPECT_EQ(got.Lines[1].LogMsg, "plain");
  EXPECT_EQ(got.Lines[1].LogLevel, llWarning);
}

TEST_F(LoggerTest, HandlerRunsInTheMainThreadWhenAsked) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  // Main-thread delivery needs a QCoreApplication whose thread the handler is dispatched to.
  QCoreApplication app(argc, argv);
  TFFLogger& logger = FFLogger();
  std::vector<bool> inMainThread;
  logger.SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string&) {
    inMainThread.push_back(QThread::currentThread() == app.thread());
  });
  logger.SetTriggerEventInMainThread(true);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Log returns only after the handler has run in the main thread, so done is set afterwards.
    logger.Log(nullptr, llError, "from a worker");
    done = true;
  });
  // A wait in the main thread keeps dispatching, so the worker's call can complete.
  while (!done) ProcessMessages();
  worker.join();
  ASSERT_EQ(inMainThread.size(), 1u);
  EXPECT_TRUE(inMainThread[0]);
}

}  // namespace
