// tavrin-convert: the command-line front end of Tavrin Video Converter.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <QCoreApplication>

#include "app/GlobalObject.h"
#include "tools/InfoCommand.h"
#include "tools/TranscodeCommand.h"

namespace {

void PrintHelp() {
  std::printf(
      "Usage: tavrin-convert [--help] [--version]\n"
      "       tavrin-convert info FILE...\n"
      "       tavrin-convert transcode INPUT OUTPUT [--in NAME=VALUE]... [--out NAME=VALUE]...\n"
      "\n"
      "The command-line front end of Tavrin Video Converter.\n"
      "\n"
      "Commands:\n"
      "  info FILE...  print what the media probe finds in each file: container, size,\n"
      "                duration, start time, bit rate, tags, programs and one line per\n"
      "                stream; a file that cannot be opened gets its error on standard\n"
      "                error and the exit code is then 1\n"
      "  transcode INPUT OUTPUT [--in NAME=VALUE]... [--out NAME=VALUE]...\n"
      "                convert INPUT into OUTPUT; --in options apply to the input, --out\n"
      "                options to the output (engine option names, e.g. --out vcodec=mpeg4\n"
      "                --out s=320x240 --out ab=128k); progress goes to standard error;\n"
      "                exit code 0 when finished, 1 on error, 130 when stopped by Ctrl+C\n"
      "\n"
      "Options:\n"
      "  --help      show this text and exit\n"
      "  --version   show the version and exit\n");
}

extern "C" void OnInterrupt(int) {
  StopTranscodeCommand();
}

int RunTranscode(const QStringList& args) {
  // args: INPUT OUTPUT [--in NAME=VALUE]... [--out NAME=VALUE]...
  QStringList files;
  std::vector<std::string> inputLines, outputLines;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--in") || arg == QLatin1String("--out")) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "tavrin-convert: %s needs NAME=VALUE (see --help)\n",
                     arg.toUtf8().constData());
        return 2;
      }
      (arg == QLatin1String("--in") ? inputLines : outputLines)
          .push_back(args[++i].toUtf8().toStdString());
    } else {
      files << arg;
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "tavrin-convert: transcode needs INPUT and OUTPUT (see --help)\n");
    return 2;
  }
  // Ctrl+C asks the conversion to stop; the output is still finished properly.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return RunTranscodeCommand(files[0], files[1], inputLines, outputLines,
                             QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV"),
                             std::cerr);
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
  if (std::strcmp(argv[1], "transcode") == 0)
    return RunTranscode(QCoreApplication::arguments().mid(2));
  std::fprintf(stderr, "tavrin-convert: unknown command \"%s\" (see --help)\n", argv[1]);
  return 2;
}
