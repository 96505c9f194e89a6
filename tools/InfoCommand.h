#pragma once

#include <ostream>

#include <QStringList>

// The "info" command of the command-line front end, apart from the process so that it can be
// tested: for each file, in order, its information text goes to `out` one line per "\n"-ended
// line; a file that cannot be opened puts the probe's error text on `err` and the rest go on.
// Loads the probe's libraries (from `libPath`, '' for the system's search) on first use. Runs on
// the calling thread, which counts as the main thread.
//
// Returns the exit code: 0 when every file was reported, 1 when a file could not be opened or
// the libraries could not be loaded.
int RunInfoCommand(const QStringList& files, const QString& libPath, std::ostream& out,
                   std::ostream& err);
