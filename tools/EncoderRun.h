#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <QString>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFEncoder.h"

// What the commands that convert (transcode, batch) share: the encoder component set up for a
// command-line run, the stop request of Ctrl+C and the wait for the run's end.

// Asks the running command to stop its tasks; their outputs are still finished properly. Only
// sets a lock-free flag, so it is safe from a signal handler and from any thread.
void RequestCommandStop();
bool CommandStopRequested();
// Forgets an earlier request; a command calls it as it starts.
void ClearCommandStop();

// "NAME=VALUE" lines as one ExtOptions text ("<CRLF>" between lines).
std::string JoinOptionLines(const std::vector<std::string>& lines);

// An output record carrying `extOptions`. The record's file-level fields that the component
// always hands over after the lines (format, sync methods, languages) take the lines' values,
// so that a line such as "f=matroska" is not undone by the record's empty default.
TOutputOptions OutputOptionsFor(const std::string& extOptions);

// Writes whole lines to the command's streams from any thread (the workers log, the main thread
// reports), one line at a time.
class TCommandWriter {
 public:
  void Line(std::ostream& stream, const std::string& text);
  // As Line, unless `text` is the last line written to `stream` (an error the engine has logged
  // already as it failed).
  void NewLine(std::ostream& stream, const std::string& text);

 private:
  std::mutex lock_;
  const std::ostream* lastStream_ = nullptr;
  std::string lastLine_;
};

// Writes "unknown option NAME, ignored" to `err` for every line of `extOptions` (lines joined
// by "<CRLF>", as JoinOptionLines makes them) whose name neither the engine nor the libraries
// know: the engine passes over such a name, so a typo would change nothing without a word. The
// libraries must be loaded.
void WarnUnknownOptions(const std::string& extOptions, TCommandWriter& writer, std::ostream& err,
                        const std::string& prefix = {});

// Routes the libraries' and the engine's errors and warnings to `err` while it lives, except
// the component's own failure texts, which the command prints itself.
class TCommandLog {
 public:
  TCommandLog(const TFFEncoder& encoder, TCommandWriter& writer, std::ostream& err);
  ~TCommandLog();
  TCommandLog(const TCommandLog&) = delete;
  TCommandLog& operator=(const TCommandLog&) = delete;
};

// Loads the encoder's libraries through the component unless they are loaded already. False
// with the component's LastErrMsg.
bool LoadEncoderLibraries(TFFEncoder& encoder, const QString& libPath);

// Runs every task of `encoder`, `threadCount` at a time on worker threads, and waits in the
// calling (main) thread until the closing report, dispatching the main thread's events
// meanwhile, so that handlers raised there (progress, log) run. A stop request becomes Stop.
// `onTerminate` gets each task's termination in the calling thread, in the order they arrive.
// Returns whether a stop was requested during the run.
bool RunEncoderTasks(TFFEncoder& encoder, int threadCount,
                     const std::function<void(const TTerminateInfo&)>& onTerminate);
