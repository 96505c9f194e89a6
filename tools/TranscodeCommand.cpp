/*
 * Runs one conversion to completion and turns how it ended into an exit code. It clears any
 * earlier stop request, loads the encoder libraries, and warns about unknown option lines. It then
 * adds a single task fed by the joined input lines, sets that task's output with the joined output
 * lines, and hands the encoder to RunEncoderTasks. Each progress report goes through ProgressLine,
 * and every error text is written to `err` through one TCommandWriter.
 */
#include "tools/TranscodeCommand.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "media/engine/FFEncoder.h"
#include "tools/EncoderRun.h"

namespace {

// "NN% " when the expected length is known, then the task's report line.
std::string ProgressLine(const TFFEncoder& encoder, const TProgressInfo& info) {
  std::string line;
  // The percentage is only written when the total is known; a zero total would otherwise divide by
  // zero.
  if (info.TotalDuration > 0) {
    // For example, 45 s done of 90 s gives 45*100/90 = 50. The clamp holds a current position past
    // the total at 100 and a negative one at 0.
    const int64_t percent =
        std::clamp<int64_t>(info.CurrentDuration * 100 / info.TotalDuration, 0, 100);
    char text[16];
    // The width of 3 lines up "  5% " with "100% ", and 16 bytes hold the longest form.
    std::snprintf(text, sizeof text, "%3d%% ", static_cast<int>(percent));
    line = text;
  }
  // When no task has this index, the line carries only the percentage.
  if (const TFFmpeg* task = encoder.Tasks().At(info.TaskIndex))
    line += task->LastReportLine();
  return line;
}

}  // namespace

void StopTranscodeCommand() {
  RequestCommandStop();
}

int RunTranscodeCommand(const QString& input, const QString& output,
                        const std::vector<std::string>& inputLines,
                        const std::vector<std::string>& outputLines, const QString& libPath,
                        std::ostream& err) {
  // Drops a stop request made before this run.
  ClearCommandStop();
  TCommandWriter writer;
  TFFEncoder encoder;
  if (!LoadEncoderLibraries(encoder, libPath)) {
    writer.Line(err, encoder.LastErrMsg());
    return 1;
  }
  TCommandLog log(encoder, writer, err);
  // These are only warnings: the run goes on with the lines as given.
  WarnUnknownOptions(JoinOptionLines(inputLines), writer, err);
  WarnUnknownOptions(JoinOptionLines(outputLines), writer, err);
  try {
    TInputOptions inputOptions;
    inputOptions.ExtOptions = JoinOptionLines(inputLines);
    // A negative result means the task was not added. Otherwise it is the only task, which is why
    // the output is set on task 0 below.
    if (encoder.AddTask(input, &inputOptions) < 0) {
      writer.Line(err, encoder.LastErrMsg());
      return 1;
    }
    const TOutputOptions outputOptions = OutputOptionsFor(JoinOptionLines(outputLines));
    if (!encoder.SetOutputFile(0, output, &outputOptions)) {
      writer.Line(err, encoder.LastErrMsg());
      return 1;
    }
    // The handler captures locals by reference, so it may only fire while this function is still
    // running.
    encoder.OnProgress = [&encoder, &writer, &err](TFFBaseComponent*, PProgressInfo info) {
      writer.Line(err, ProgressLine(encoder, *info));
    };
    TTerminateInfo ended;
    // The callback keeps the last termination info it receives, which decides the exit code below.
    RunEncoderTasks(encoder, 1, [&ended](const TTerminateInfo& info) { ended = info; });
    if (ended.Exception) {
      writer.NewLine(err, ended.ExceptionMsg);
      return 1;
    }
    // Not finished and no exception means the run was stopped.
    return ended.Finished ? 0 : 130;
  } catch (const std::exception& e) {
    writer.Line(err, e.what());
    return 1;
  }
}
