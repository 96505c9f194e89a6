// tavrin-convert: the command-line front end of Tavrin Video Converter.

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "app/GlobalObject.h"

namespace {

void PrintHelp() {
  std::printf(
      "Usage: tavrin-convert [--help] [--version]\n"
      "\n"
      "The command-line front end of Tavrin Video Converter.\n"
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
  std::fprintf(stderr, "tavrin-convert: unknown command \"%s\" (see --help)\n", argv[1]);
  return 2;
}
