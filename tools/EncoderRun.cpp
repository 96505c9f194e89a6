#include "tools/EncoderRun.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/MainThread.h"
#include "media/engine/OptionParser.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set by a signal handler");

// A whole decimal number, or nothing (the line itself then reports the bad value).
bool WholeNumber(const std::string& text, int32_t& value) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0')
    return false;
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

void RequestCommandStop() {
  stopRequested.store(true);
}

bool CommandStopRequested() {
  return stopRequested.load();
}

void ClearCommandStop() {
  stopRequested.store(false);
}

std::string JoinOptionLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty())
      text += "<CRLF>";
    text += line;
  }
  return text;
}

void WarnUnknownOptions(const std::string& extOptions, TCommandWriter& writer, std::ostream& err,
                        const std::string& prefix) {
  size_t start = 0;
  while (start <= extOptions.size()) {
    size_t end = extOptions.find("<CRLF>", start);
    if (end == std::string::npos)
      end = extOptions.size();
    const std::string line = extOptions.substr(start, end - start);
    const std::string name = Trimmed(line.substr(0, line.find('=')));
    if (!name.empty() && !TOptionParser::IsOptionName(name))
      writer.Line(err, prefix + "unknown option " + name + ", ignored");
    start = end + 6;
  }
}

TOutputOptions OutputOptionsFor(const std::string& extOptions) {
  TOutputOptions options;
  options.ExtOptions = extOptions;
  // The last line of a name is the value the options end with before the output is made.
  for (const TOptionLine& line : ParseExtOptions(extOptions)) {
    if (line.Name == "f")
      options.FileFormat = line.Value;
    else if (line.Name == "async")
      WholeNumber(line.Value, options.AudioSync);
    else if (line.Name == "vsync")
      WholeNumber(line.Value, options.VideoSync);
    else if (line.Name == "isync")
      options.InputSync = line.Value != "0";
    else if (line.Name == "alang")
      options.AudioLanguage = line.Value;
    else if (line.Name == "vlang")
      options.VideoLanguage = line.Value;
    else if (line.Name == "slang")
      options.SubtitleLanguage = line.Value;
  }
  return options;
}

void TCommandWriter::Line(std::ostream& stream, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  stream << text << '\n';
  stream.flush();
  lastStream_ = &stream;
  lastLine_ = text;
}

void TCommandWriter::NewLine(std::ostream& stream, const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (lastStream_ == &stream && lastLine_ == text)
      return;
  }
  Line(stream, text);
}

TCommandLog::TCommandLog(const TFFEncoder& encoder, TCommandWriter& writer, std::ostream& err) {
  const void* component = &encoder;
  // Errors and warnings reach the user; the rest (report lines included) is chatter.
  FFLogger().SetOnLog([component, &writer, &err](const void* sender, uint32_t, TLogLevel level,
                                                 const std::string& msg) {
    if (sender != component && level <= llWarning && !msg.empty())
      writer.Line(err, msg);
  });
  FFLogger().SetLogLevel(llWarning);
}

TCommandLog::~TCommandLog() {
  FFLogger().SetOnLog({});
}

bool LoadEncoderLibraries(TFFEncoder& encoder, const QString& libPath) {
  return FFLoader().LibsLoaded(EncoderLibraries) || encoder.LoadAVLib(libPath);
}

bool RunEncoderTasks(TFFEncoder& encoder, int threadCount,
                     const std::function<void(const TTerminateInfo&)>& onTerminate) {
  if (encoder.TasksCount() == 0)
    return false;  // nothing runs, and no closing report would come
  // Shared with the handler: the terminate thread delivering the closing report may still be
  // leaving it when this function returns.
  struct TShared {
    std::mutex Lock;
    std::vector<TTerminateInfo> Ended;
    bool Closed = false;
  };
  auto shared = std::make_shared<TShared>();
  encoder.OnTerminate = [shared](TFFBaseComponent*, TTerminateInfo info) {
    {
      std::lock_guard<std::mutex> guard(shared->Lock);
      if (info.TaskIndex < 0)
        shared->Closed = true;
      else
        shared->Ended.push_back(std::move(info));
    }
    WakeMainThread();
  };
  auto report = [&] {
    std::vector<TTerminateInfo> ended;
    bool closed = false;
    {
      std::lock_guard<std::mutex> guard(shared->Lock);
      ended.swap(shared->Ended);
      closed = shared->Closed;
    }
    for (const TTerminateInfo& info : ended)
      onTerminate(info);
    return closed;
  };

  encoder.StartTask(threadCount);
  bool stopped = false;
  // A signal handler cannot call into the component, so the flag is polled here. The wait ends
  // as soon as a task calls into this thread (its progress and log lines wait for the answer)
  // or a task ends.
  while (true) {
    if (!stopped && CommandStopRequested()) {
      stopped = true;
      encoder.Stop(false);
    }
    if (report())
      break;
    WaitForMessages(std::chrono::milliseconds(10));
  }
  return stopped;
}
