#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/engine/VideoHookApi.h"

// The plug-in video hooks of one task, in the order they were added. The modules themselves are
// loaded once per process and stay loaded: a later task naming the same path reuses them.
//
// Threads: Add happens while the task is configured, Process on its running thread, Release at
// the task's release; one thread at a time. Loading is guarded process-wide.
class TVideoHookChain {
 public:
  TVideoHookChain() = default;
  ~TVideoHookChain() { Release(); }
  TVideoHookChain(const TVideoHookChain&) = delete;
  TVideoHookChain& operator=(const TVideoHookChain&) = delete;

  // Loads and configures the hook of one "vhook" value: the module path and its arguments,
  // split at "|" when the text has one, otherwise at blanks. False after logging the reason.
  bool Add(const std::string& arguments);

  // Hands one picture to every hook in turn.
  void Process(Picture& picture, int pixFmt, int width, int height, int64_t pts);

  // Calls every hook's Release and empties the chain.
  void Release();

  bool Empty() const { return hooks_.empty(); }

  // The arguments of one value (at most 64), as Add splits them.
  static std::vector<std::string> SplitArguments(const std::string& text);

 private:
  struct THook {
    void* Context = nullptr;
    FrameHookProcessFn Process = nullptr;
    FrameHookReleaseFn Release = nullptr;
  };
  std::vector<THook> hooks_;
};
