// tavrin-convert: the command-line front end of Tavrin Video Converter.

#include <cstdio>
#include <cstring>
#include <iostream>

#include <QCoreApplication>

#include "app/GlobalObject.h"
#include "tools/InfoCommand.h"

namespace {

void PrintHelp() {
  std::printf(
      "Usage: tavrin-convert [--help] [--version]\n"
      "       tavrin-convert info FILE...\n"
      "\n"
      "The command-line front end of Tavrin Video Converter.\n"
      "\n"
      "Commands:\n"
      "  info FILE...  print what the media probe finds in each file: container, size,\n"
      "                duration, start time, bit rate, tags, programs and one line per\n"
      "                stream; a file that cannot be opened gets its error on standard\n"
      "                error and the exit code is then 1\n"
      "\n"
      "Options:\n"
      "  --help      show this text and exit\n"
      "  --version   show the version and exit\n");
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  TGlobalObject global;
  global.SetStartupValues(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  global.SetVersionText(global.ComputeVersionText());
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s%s\n", global.ProductTitle().toUtf8().constData(),
                global.VersionText().trimmed().prepend(QLatin1Char(' ')).toUtf8().constData());
    return 0;
  }
  if (std::strcmp(argv[1], "info") == 0) {
    const QStringList files = QCoreApplication::arguments().mid(2);
    if (files.isEmpty()) {
      std::fprintf(stderr, "tavrin-convert: info needs at least one file (see --help)\n");
      return 2;
    }
    // The codec libraries in the "LibAV" folder beside the program win over the system's.
    return RunInfoCommand(files, QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV"),
                          std::cout, std::cerr);
  }
  std::fprintf(stderr, "tavrin-convert: unknown command \"%s\" (see --help)\n", argv[1]);
  return 2;
}
