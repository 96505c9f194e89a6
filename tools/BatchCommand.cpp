/*
 * Runs a tab-separated list of input/output pairs through the encoder, several tasks at once.
 * ReadListFile reads the list whole, refusing a file over the size or line limits, and returns
 * early when a stop is requested. ParseBatchList turns the text into lines, setting aside
 * malformed ones. RunBatchCommand then adds each line as an encoder task with its output options
 * and runs the tasks. It prints one line per ended task and folds every failure into the exit
 * code.
 */
#include "tools/BatchCommand.h"

#include <algorithm>
#include <exception>
#include <map>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "media/engine/FFEncoder.h"
#include "tools/EncoderRun.h"

// Malformed lines are reported by their 1-based row number, with blank rows counted; in
// "a\tb\n\nc" the row "c" has one field and is reported as 3.
std::vector<TBatchLine> ParseBatchList(const QString& text, std::vector<int>& malformed) {
  std::vector<TBatchLine> lines;
  const QStringList rows = text.split(QLatin1Char('\n'));
  for (int i = 0; i < rows.size(); ++i) {
    QString row = rows[i];
    // Splitting a CRLF list on '\n' leaves a '\r' on each row, which would otherwise end up in the
    // last field.
    if (row.endsWith(QLatin1Char('\r')))
      row.chop(1);
    // This also drops the empty row that a final newline leaves after the split.
    if (row.trimmed().isEmpty())
      continue;
    const QStringList fields = row.split(QLatin1Char('\t'));
    // Three fields with an empty third are accepted and leave Options empty; a fourth tab makes
    // the line malformed.
    if (fields.size() < 2 || fields.size() > 3 || fields[0].isEmpty() || fields[1].isEmpty()) {
      malformed.push_back(i + 1);
      continue;
    }
    TBatchLine line;
    line.LineNumber = i + 1;
    line.Input = fields[0];
    line.Output = fields[1];
    if (fields.size() == 3)
      line.Options = fields[2].toUtf8().toStdString();
    lines.push_back(std::move(line));
  }
  return lines;
}

TListRead ReadListFile(const QString& path, QByteArray& text, std::string& error) {
  // The C library's own calls: an interrupt (Ctrl+C) ends a wait for a writer or for data,
  // where Qt's file layer would wait again.
  const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    if (errno == EINTR && CommandStopRequested())
      return TListRead::Stopped;
    error = std::strerror(errno);
    return TListRead::Failed;
  }
  // Cleared first so that bytes already in the caller's buffer do not end up in front of the list.
  text.clear();
  char buffer[65536];
  TListRead result = TListRead::Read;
  for (;;) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    // An interrupted read is retried unless the interrupt came with a stop request.
    if (got < 0 && errno == EINTR) {
      if (CommandStopRequested()) {
        result = TListRead::Stopped;
        break;
      }
      continue;
    }
    if (got < 0) {
      error = std::strerror(errno);
      result = TListRead::Failed;
      break;
    }
    if (got == 0)
      break;
    text.append(buffer, got);
    // Checked after each append, so up to one buffer beyond the limit is read before the list is
    // refused; the message divides the limit down to whole MiB.
    if (text.size() > kMaxListBytes) {
      error = "longer than " + std::to_string(kMaxListBytes / (1024 * 1024)) +
              " MiB, which no list of files is";
      result = TListRead::Failed;
      break;
    }
    // Checked between reads as well, because a writer that keeps a pipe busy may never leave a
    // read interrupted.
    if (CommandStopRequested()) {
      result = TListRead::Stopped;
      break;
    }
  }
  ::close(file);
  if (result != TListRead::Read)
    return result;
  // Line lengths are measured in bytes before any UTF-8 decoding, including a trailing '\r'. For
  // "ab\ncd", the first line ends at 2 and has length 2; the next search returns -1, so the last
  // line has length 5 - 3 = 2.
  qsizetype start = 0, number = 1;
  for (;; ++number) {
    const qsizetype end = text.indexOf('\n', start);
    const qsizetype length = (end < 0 ? text.size() : end) - start;
    if (length > kMaxListLine) {
      error = "line " + std::to_string(number) + " is longer than " + std::to_string(kMaxListLine) +
              " bytes, which no line of a list of files is";
      return TListRead::Failed;
    }
    if (end < 0)
      break;
    start = end + 1;
  }
  return TListRead::Read;
}

void StopBatchCommand() {
  RequestCommandStop();
}

int RunBatchCommand(const QString& listFile, int jobs, const QString& libPath, std::ostream& out,
                    std::ostream& err) {
  // The stop state is cleared before the list is read, so the waits in ReadListFile end only on a
  // stop requested during this run.
  ClearCommandStop();
  TCommandWriter writer;
  jobs = std::max(jobs, 1);  // never in this thread: the wait here is what turns Ctrl+C into Stop
  QByteArray text;
  std::string error;
  const TListRead read = ReadListFile(listFile, text, error);
  if (read == TListRead::Stopped)
    return 130;
  if (read == TListRead::Failed) {
    writer.Line(err, listFile.toStdString() + ": " + error);
    return 1;
  }
  std::vector<int> malformed;
  const std::vector<TBatchLine> lines = ParseBatchList(QString::fromUtf8(text), malformed);

  // Malformed lines only lower the exit code; the well-formed lines still run.
  bool allGood = true;
  for (int number : malformed) {
    writer.Line(err, "line " + std::to_string(number) +
                         ": expected INPUT<TAB>OUTPUT or INPUT<TAB>OUTPUT<TAB>OPTIONS");
    allGood = false;
  }
  TFFEncoder encoder;
  // The libraries are loaded only after the list has been read and parsed, so a bad list is
  // reported without loading them.
  if (!LoadEncoderLibraries(encoder, libPath)) {
    writer.Line(err, encoder.LastErrMsg());
    return 1;
  }
  TCommandLog log(encoder, writer, err);
  try {
    // Maps the encoder's task index to the line it came from. The pointers point into `lines`,
    // which is not changed while the tasks run. Lines whose task could not be added are missing
    // here, so their report reads just "task N".
    std::map<int, const TBatchLine*> byTask;
    for (const TBatchLine& line : lines) {
      const int index = encoder.AddTask(line.Input);
      // A negative index means the encoder refused the input; the message it leaves is reported
      // with the line number.
      if (index < 0) {
        writer.Line(err, "line " + std::to_string(line.LineNumber) + ": " + encoder.LastErrMsg());
        allGood = false;
        continue;
      }
      WarnUnknownOptions(line.Options, writer, err,
                         "line " + std::to_string(line.LineNumber) + ": ");
      const TOutputOptions options = OutputOptionsFor(line.Options);
      if (!encoder.SetOutputFile(index, line.Output, &options)) {
        writer.Line(err, "line " + std::to_string(line.LineNumber) + ": " + encoder.LastErrMsg());
        // Without its output the task would only fail when its turn comes.
        encoder.RemoveTask(index);
        allGood = false;
        continue;
      }
      byTask[index] = &line;
    }
    // Called once for each ended task. A task that neither failed nor finished counts as stopped,
    // and failures and stops both make the exit code 1.
    const bool stopped = RunEncoderTasks(encoder, jobs, [&](const TTerminateInfo& info) {
      std::string text = "task " + std::to_string(info.TaskIndex);
      if (const auto it = byTask.find(info.TaskIndex); it != byTask.end())
        text += " (line " + std::to_string(it->second->LineNumber) + ") " +
                it->second->Input.toUtf8().toStdString();
      if (info.Exception) {
        text += ": failed: " + info.ExceptionMsg;
        allGood = false;
      } else if (info.Finished) {
        text += ": finished";
      } else {
        text += ": stopped";
        allGood = false;
      }
      writer.Line(out, text);
    });
    // A stop overrides the per-task results and gives 130.
    if (stopped)
      return 130;
  } catch (const std::exception& e) {
    writer.Line(err, e.what());
    return 1;
  }
  return allGood ? 0 : 1;
}
