#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <QString>

// The "transcode" command of the command-line front end: one conversion task from INPUT to
// OUTPUT, run on the calling thread. inputLines and outputLines are "NAME=VALUE" option lines,
// applied as the option records' extra lines are: the input lines before the input is opened,
// the output lines around creating the output (codec, preset, size and filter lines by the
// default-codec rule, "newaudio"/"newvideo"/"newsubtitle" afterwards). Report lines and the
// error text go to `err`. Loads the encoder's libraries (from `libPath`, '' for the system's
// search) on first use.
//
// Returns 0 when the task finished, 1 with the error text when it failed, 130 when it was
// stopped by StopTranscodeCommand (the output is still finished properly).
int RunTranscodeCommand(const QString& input, const QString& output,
                        const std::vector<std::string>& inputLines,
                        const std::vector<std::string>& outputLines, const QString& libPath,
                        std::ostream& err);

// Asks a running transcode command to stop after the packet at hand. Safe from a signal handler
// and from any thread; does nothing when no command runs.
void StopTranscodeCommand();
