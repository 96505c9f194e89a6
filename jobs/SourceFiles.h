#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The source files this product offers to convert: the open dialog's file types, and the walk
// that turns a folder into the files inside it that those types accept. Shared by the windows
// and tavrin-convert; no user interface.
namespace SourceFiles {

// One entry of the open dialog's filter list: a description and its patterns ("*.avi;*.divx").
struct TFileType {
  const char* Description;
  const char* Patterns;
};

// The open dialog's filters, in the dialog's order; the last is "All files (*.*)".
const std::vector<TFileType>& OpenDialogTypes();

// The extensions (lower case, without the dot) of every pattern of the open dialog's filters
// except "*.*", which would take any file.
QStringList AcceptedExtensions();
// Whether the file's extension is one of AcceptedExtensions (any letter case).
bool IsAccepted(const QString& path);

// Whether `path` came from a name that is not valid UTF-8: Qt shows its bad bytes as U+FFFD and
// then looks for the UTF-8 of that, which is not there, so the file cannot be reached by it.
bool NameLost(const QString& path);

// What a walk found.
struct TFolderScan {
  QStringList Files;       // the accepted files, absolute paths
  QStringList Unreadable;  // accepted files that cannot be read, folders that cannot be listed
  // Accepted files and folders whose names are not valid UTF-8 (shown with U+FFFD), and given
  // paths for which NameLost holds.
  QStringList NotUtf8;
  bool Cancelled = false;  // the progress callback asked to stop; Files holds what came before
};

// Called while walking, with the number of files found so far and the folder being read; return
// false to stop the walk. Runs in the caller's thread.
using TScanProgress = std::function<bool(int found, const QString& folder)>;

// Gives a name Qt can use for a file or folder found under a name that is not valid UTF-8 (its
// absolute path as bytes), or '' when there is none. Runs in the caller's thread.
using TRawNameAlias = std::function<QString(const QByteArray& path)>;

// Expands picked paths: a folder becomes the accepted files inside it and its subfolders (in
// name order, a folder's files before its subfolders; hidden entries skipped; a folder reached
// twice through links is read once); any other path stays as it is, in its place. Files of a
// folder whose extension is not accepted are left out silently. A file or folder whose name is
// not valid UTF-8 is taken under the name `alias` gives for it, and is listed in NotUtf8 when
// there is no such name.
TFolderScan ExpandPaths(const QStringList& paths, const TScanProgress& progress = {},
                        const TRawNameAlias& alias = {});

// One text for the user naming the files that could not be read (at most `shown` of them, then
// how many more); '' for an empty list.
QString UnreadableReport(const QStringList& unreadable, int shown = 10);
// The same for names that are not valid UTF-8 (TFolderScan::NotUtf8), which cannot be handled.
QString NotUtf8Report(const QStringList& names, int shown = 10);

}  // namespace SourceFiles
