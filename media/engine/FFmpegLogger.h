#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFBaseComponent.h"

// The one logger of the process: the libraries' log output and the engine's own messages reach
// OnLog one line at a time. Any thread may log; OnLog runs in the main thread while
// TriggerEventInMainThread is set, otherwise on the thread that logged.
class TFFLogger : public TFFBaseComponent {
 public:
  TLogLevel LogLevel() const { return logLevel_.load(); }
  // Stores the level and, once avutil is bound, hands the library level to the library.
  void SetLogLevel(TLogLevel level);
  // "quiet" ... "debug" (any case) or a decimal library level; other text raises FFmpegException.
  void SetLogLevelByName(const std::string& text);

  bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_ = value; }

  void SetOnLog(TLogEvent handler);

  // The last message delivered (a copy: other threads may log meanwhile).
  TLogInfo LastLog() const;

  // Engine messages. Delivered when Level <= LogLevel, and verbose messages at every level but
  // quiet (the periodic report lines are verbose).
  void Log(const void* sender, TLogLevel level, const std::string& msg);
  void LogFmt(const void* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // Installs the library log callback (avutil must be bound) and re-applies LogLevel.
  void InstallLibraryCallback();

  // The library callback's work, public so that it can be exercised without the library:
  // appends one formatted piece of output of the calling thread and delivers finished lines.
  void AddLibraryOutput(uint32_t threadID, int libLevel, const std::string& prefix,
                        const std::string& text);

  // The current library level L: messages above it are dropped by the callback.
  int LibraryLevel() const { return libLevel_.load(); }

 private:
  friend TFFLogger& FFLogger();
  TFFLogger() = default;

  void Deliver(const TLogInfo& info);

  std::atomic<TLogLevel> logLevel_{llInfo};
  std::atomic<int> libLevel_{32};
  std::atomic<bool> triggerInMainThread_{true};

  // Guards pendingLines_ (the unfinished library line of each thread that has logged), onLog_
  // and lastLog_. Handlers are called with it released.
  mutable std::mutex lock_;
  std::unordered_map<uint32_t, std::string> pendingLines_;
  TLogEvent onLog_;
  TLogInfo lastLog_;
};

// The logger, created on first use; a second instance cannot be made.
TFFLogger& FFLogger();

// While one lives, the library's log lines of the calling thread are dropped: option values are
// tried against codecs that may not own them, and their refusals there are expected, not errors.
class TLibraryLogMute {
 public:
  TLibraryLogMute();
  ~TLibraryLogMute();
  TLibraryLogMute(const TLibraryLogMute&) = delete;
  TLibraryLogMute& operator=(const TLibraryLogMute&) = delete;
};

// The 32-bit id of the calling thread.
uint32_t CurrentThreadID();
