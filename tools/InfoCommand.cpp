/*
 * Prints the probe's information text for each file in turn, loading the probe's four libraries
 * first when they are not loaded yet. A file that cannot be opened sets exit code 1 and the loop
 * moves on, while an FFmpegException stops the whole command with 1.
 */
#include "tools/InfoCommand.h"

#include <string>

#include "media/engine/AVProbe.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"

int RunInfoCommand(const QStringList& files, const QString& libPath, std::ostream& out,
                   std::ostream& err) {
  const TLibrarySet probeLibraries{libAVCodec, libAVFormat, libAVUtil, libSWScale};
  // Libraries loaded by an earlier call are reused; the path is set only before a first load.
  if (!FFLoader().LibsLoaded(probeLibraries)) {
    FFLoader().SetLibPath(libPath);
    if (!FFLoader().LoadLibs(probeLibraries)) {
      err << FFLoader().LastErrMsg() << '\n';
      return 1;
    }
  }

  int exitCode = 0;
  TAVProbe probe;
  for (const QString& file : files) {
    try {
      if (!probe.LoadFile(file)) {
        err << probe.LastErrMsg() << '\n';
        exitCode = 1;
        continue;
      }
    } catch (const FFmpegException& e) {
      err << e.what() << '\n';
      return 1;
    }
    // The text separates its lines with CR LF; a terminal wants one line feed each.
    const std::string text = probe.GetInfoText();
    size_t start = 0;
    // With "a\r\nb", "a" then "b" is printed. Because start may equal the size, text ending in CR
    // LF prints one last empty line.
    while (start <= text.size()) {
      const size_t end = text.find("\r\n", start);
      out << text.substr(start, end == std::string::npos ? std::string::npos : end - start) << '\n';
      if (end == std::string::npos)
        break;
      start = end + 2;
    }
    probe.CloseFile();
  }
  out.flush();
  return exitCode;
}
