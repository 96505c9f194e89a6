#pragma once

#include <ostream>

#include <QString>
#include <QStringList>

#include "editing/LvFilesRecord.h"

class TRawNames;

// What "tavrin-convert convert" was asked to do.
struct TConvertRequest {
  int FormatCode = -1;  // -1: the settings file's "FormatCode"
  QString OutputDir;    // '': the settings file's "OutPutDir"
  QString SettingsFile;
  QString CatalogueFile;
  QStringList Files;
  // The per-file edits, given to every file's record (its trim, crop, watermark and effects).
  TlvFilesRecord Edits;
};

// Reads the arguments after "convert" into `request`, whose SettingsFile and CatalogueFile hold
// the defaults. False with `error` (one line for the user) on a usage error: an unknown option,
// a missing or malformed value, a value out of its range, an unknown format code, a settings or
// catalogue file that does not exist, a watermark picture that cannot be read, no FILE.
bool ParseConvertArguments(const QStringList& args, TConvertRequest& request, QString& error);

// What follows an argument of "convert": nothing (a FILE or a flag), a value, or a value that
// names a file.
enum class TConvertArgument { Plain, TakesValue, TakesFile };
TConvertArgument ConvertArgumentKind(const QString& arg);

// The "convert" command: the files go through the same file list, profile builder and
// conversion driver as the Start button of the main window, without windows (questions are
// answered Yes). The settings file is only read: the run works on a temporary copy, on which
// --format and --output-dir are stored, so that neither they nor the profile defaults the builder
// fills in change the user's file.
//
// Progress lines go to `err`, one line per ended task to `out` ("INPUT -> OUTPUT: finished",
// "...: not finished" or "...: failed: TEXT"); a file that cannot be added is reported on `err`
// and the other files still run. Must run in the main thread of a Qt application (a
// QGuiApplication when watermark text is drawn). Returns 0 when every file finished, 1
// otherwise, 130 when stopped through RequestCommandStop.
//
// With `names`, files in the folders whose names are not valid UTF-8 are converted through its
// aliases, and the outputs of such files get their bytes back (TRawNames::PlaceOutput); without,
// they are reported as names that cannot be handled.
int RunConvertCommand(const TConvertRequest& request, const QString& libPath, std::ostream& out,
                      std::ostream& err, TRawNames* names = nullptr);
