#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <QString>

// The "transcode" command of the command-line front end: one conversion task of the encoder
// component from INPUT to OUTPUT, run on a worker thread while the calling (main) thread waits
// and dispatches its events. inputLines and outputLines are "NAME=VALUE" option lines, given to
// the component as the extra lines of the input and output records. One progress line per
// report (the done percentage when the length is known, then frame, fps, size, time and bit
// rate), the libraries' warnings and errors and the error text go to `err`. Loads the encoder's
// libraries (from `libPath`, '' for the system's search) on first use.
//
// Returns 0 when the task finished, 1 with the error text when it failed, 130 when it was
// stopped by StopTranscodeCommand (the output is still finished properly).
int RunTranscodeCommand(const QString& input, const QString& output,
                        const std::vector<std::string>& inputLines,
                        const std::vector<std::string>& outputLines, const QString& libPath,
                        std::ostream& err);

// Asks a running transcode command to stop. Only sets a flag: safe from a signal handler and
// from any thread. A request made before the command starts is forgotten when it starts.
void StopTranscodeCommand();
