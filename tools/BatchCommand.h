#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

// One task of a batch list: a non-empty line "INPUT<TAB>OUTPUT[<TAB>OPTIONS]", OPTIONS being
// the output's option lines joined by "<CRLF>".
struct TBatchLine {
  int LineNumber = 0;  // from 1
  QString Input;
  QString Output;
  std::string Options;
};

// Splits a list's text into its tasks. Blank lines are skipped; a line that is not two or three
// tab-separated fields with both file names given goes to `malformed` by its number instead.
std::vector<TBatchLine> ParseBatchList(const QString& text, std::vector<int>& malformed);

// A list file is read whole, up to these limits: a device that never ends (/dev/zero) or a file
// that is not a list is refused instead of filling the memory.
constexpr qsizetype kMaxListBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxListLine = 64 * 1024;

enum class TListRead { Read, Failed, Stopped };
// Reads the list at `path` (a file, or a pipe with its writer, as a shell's "<(...)" gives) into
// `text`. Failed with `error` when it cannot be read or passes a limit; Stopped when a stop was
// requested (Ctrl+C) while it waited for a writer or for data.
TListRead ReadListFile(const QString& path, QByteArray& text, std::string& error);

// The "batch" command of the command-line front end: every task of the list file through the
// encoder component, `jobs` at a time on worker threads, while the calling (main) thread waits
// and dispatches its events. One line per ended task goes to `out`: "task <index> (line <n>)
// <input>: finished", "...: stopped" or "...: failed: <text>". A malformed line or a task that
// cannot be added ("line <n>: <text>"), the libraries' warnings and errors go to `err`; the
// other tasks still run. Loads the encoder's libraries (from `libPath`, '' for the system's
// search) on first use.
//
// Returns 0 when every line became a task that finished, 1 otherwise, 130 when it was stopped
// by StopBatchCommand.
int RunBatchCommand(const QString& listFile, int jobs, const QString& libPath, std::ostream& out,
                    std::ostream& err);

// Asks a running batch command to stop its running tasks (their outputs are still finished
// properly) and to start no further one. Only sets a flag: safe from a signal handler.
void StopBatchCommand();
