#include "tools/TranscodeCommand.h"

#include <atomic>
#include <map>
#include <set>

#include "media/engine/CustomFFmpeg.h"
#include "media/engine/EngineRecords.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"

namespace {

std::atomic<TCustomFFmpeg*> runningTask{nullptr};

std::vector<TOptionLine> ParseLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return ParseExtOptions(text);
}

// The per-stream names of the default-codec rule ("vfilters" counts as "vf").
bool IsPerStream(const std::string& name) {
  static const std::set<std::string> names = {"acodec", "vcodec", "scodec", "apre",    "vpre",
                                              "spre",   "s",      "vf",     "vfilters"};
  return names.count(name) != 0;
}

std::string StreamName(const std::string& name) {
  return name == "vfilters" ? "vf" : name;
}

void ApplyInputLines(TCustomFFmpeg& task, const std::vector<TOptionLine>& lines) {
  static const std::set<std::string> heldBack = {"newvideo", "newaudio", "newsubtitle", "apre",
                                                 "vpre",     "spre",     "vfilters",    "vf"};
  for (const TOptionLine& line : lines)
    if (!heldBack.count(line.Name))
      task.SetOption(line.Name, line.Value);
}

// Creates the output the way the component does for an output record with only extra lines:
// stream values first (the first of each name), then the other lines in order, then size and
// filters, the output itself, and the further streams with their own pending values.
bool CreateOutput(TCustomFFmpeg& task, const QString& output,
                  const std::vector<TOptionLine>& lines) {
  std::map<std::string, std::string> defaults;
  std::vector<TOptionLine> pending;
  for (const TOptionLine& line : lines) {
    if (!IsPerStream(line.Name) || line.Value.empty())
      continue;
    const std::string name = StreamName(line.Name);
    defaults.emplace(name, line.Value);
    pending.push_back({name, line.Value});
  }
  auto def = [&](const std::string& name) {
    const auto it = defaults.find(name);
    return it == defaults.end() ? std::string() : it->second;
  };
  for (const char* name : {"acodec", "vcodec", "scodec"})
    if (!def(name).empty())
      task.SetOption(name, def(name));
  for (const char* name : {"apre", "vpre", "spre"})
    if (!def(name).empty())
      task.SetOption(name, def(name));
  for (const TOptionLine& line : lines) {
    if (IsPerStream(line.Name) || line.Name == "newvideo" || line.Name == "newaudio" ||
        line.Name == "newsubtitle")
      continue;
    task.SetOption(line.Name, line.Value);
  }
  if (!def("s").empty())
    task.SetOption("s", def("s"));
  if (!def("vf").empty())
    task.SetOption("vf", def("vf"));
  if (task.SetOutputFile(output, false) < 0)
    return false;

  auto take = [&](const std::string& name) {
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->Name == name) {
        std::string value = it->Value;
        pending.erase(it);
        return value;
      }
    return def(name);
  };
  for (const TOptionLine& line : lines) {
    std::vector<std::string> names;
    if (line.Name == "newaudio")
      names = {"acodec", "apre"};
    else if (line.Name == "newvideo")
      names = {"vcodec", "vpre", "s", "vf"};
    else if (line.Name == "newsubtitle")
      names = {"scodec", "spre"};
    else
      continue;
    for (const std::string& name : names) {
      const std::string value = take(name);
      if (!value.empty())
        task.SetOption(name, value);
    }
    task.SetOption(line.Name, line.Value);
  }
  return true;
}

}  // namespace

void StopTranscodeCommand() {
  if (TCustomFFmpeg* task = runningTask.load())
    task->RequestBreak();
}

int RunTranscodeCommand(const QString& input, const QString& output,
                        const std::vector<std::string>& inputLines,
                        const std::vector<std::string>& outputLines, const QString& libPath,
                        std::ostream& err) {
  if (!FFLoader().LibsLoaded(EncoderLibraries)) {
    FFLoader().SetLibPath(libPath);
    if (!FFLoader().LoadLibs(EncoderLibraries)) {
      err << FFLoader().LastErrMsg() << '\n';
      return 1;
    }
  }
  // Errors and warnings of the libraries and the engine reach the user; the rest is chatter.
  FFLogger().SetOnLog([&err](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level <= llWarning && !msg.empty())
      err << msg << '\n';
  });
  FFLogger().SetLogLevel(llWarning);

  int exitCode = 1;
  try {
    TCustomFFmpeg task;
    task.SetOnProgress([&err](TCustomFFmpeg& t, const TProgressInfo&) {
      err << t.LastReportLine() << '\n';
      err.flush();
    });
    ApplyInputLines(task, ParseLines(inputLines));
    if (!task.SetInputFile(input)) {
      err << task.ErrMsg() << '\n';
      FFLogger().SetOnLog({});
      return 1;
    }
    if (!CreateOutput(task, output, ParseLines(outputLines))) {
      err << task.ErrMsg() << '\n';
      FFLogger().SetOnLog({});
      return 1;
    }
    runningTask.store(&task);
    task.Run();
    runningTask.store(nullptr);
    if (task.Exception()) {
      err << task.ExceptionMsg() << '\n';
      exitCode = 1;
    } else {
      exitCode = task.Finished() ? 0 : 130;
    }
  } catch (const std::exception& e) {
    runningTask.store(nullptr);
    err << e.what() << '\n';
    exitCode = 1;
  }
  FFLogger().SetOnLog({});
  return exitCode;
}
