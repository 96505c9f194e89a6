#pragma once

// Helpers shared by the option tests: a task stand-in for the parser and a log collector.

#include <mutex>
#include <string>
#include <vector>

#include "media/engine/FFmpegLogger.h"
#include "media/engine/OptionHost.h"

// Records what the parser asks of its task and answers from its fields.
class TTestHost : public TOptionHost {
 public:
  int Inputs = 0;
  std::vector<AVRational> Rates;
  bool Output = false;
  bool HookAccepted = true;
  std::vector<AVMediaType> AddedStreams;
  std::vector<std::string> Hooks;
  int64_t TotalDuration = -1;

  int InputCount() const override { return Inputs; }
  std::vector<AVRational> InputVideoFrameRates() const override { return Rates; }
  bool HasOutput() const override { return Output; }
  void AddStream(AVMediaType type) override { AddedStreams.push_back(type); }
  bool AddVideoHook(const std::string& arguments) override {
    Hooks.push_back(arguments);
    return HookAccepted;
  }
  void SetTotalDuration(int64_t microseconds) override { TotalDuration = microseconds; }
};

// Collects every delivered log line while it lives, on the logging thread.
class TLogCapture {
 public:
  TLogCapture() {
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& msg) {
      std::lock_guard guard(lock_);
      lines_.push_back({level, msg});
    });
  }
  ~TLogCapture() {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Whether a line at `level` holds `text`.
  bool Has(TLogLevel level, const std::string& text) const {
    std::lock_guard guard(lock_);
    for (const auto& line : lines_)
      if (line.first == level && line.second.find(text) != std::string::npos)
        return true;
    return false;
  }
  size_t Count(TLogLevel level) const {
    std::lock_guard guard(lock_);
    size_t count = 0;
    for (const auto& line : lines_)
      count += line.first == level;
    return count;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    lines_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<TLogLevel, std::string>> lines_;
};
