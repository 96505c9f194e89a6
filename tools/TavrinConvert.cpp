// tavrin-convert: the command-line front end of Tavrin Video Converter.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>

#include "media/engine/DecimalText.h"
#include "settings/GlobalObject.h"
#include "tools/BatchCommand.h"
#include "tools/ConvertCommand.h"
#include "tools/EncoderRun.h"
#include "tools/FormatsCommand.h"
#include "tools/InfoCommand.h"
#include "tools/RawNames.h"
#include "tools/TranscodeCommand.h"

namespace {

// Written with printf straight to standard output, since the help names no file that Restore would
// have to map back.
void PrintHelp() {
  std::printf(
      "Usage: tavrin-convert [--help] [--version]\n"
      "       tavrin-convert info FILE...\n"
      "       tavrin-convert transcode INPUT OUTPUT [--in NAME=VALUE]... [--out NAME=VALUE]...\n"
      "       tavrin-convert batch LISTFILE [--jobs N]\n"
      "       tavrin-convert convert [--format CODE] [--output-dir DIR] [--settings FILE]\n"
      "                              [--catalogue FILE] [EDIT]... FILE...\n"
      "       tavrin-convert formats\n"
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
      "                --out s=320x240 --out ab=128k; a name neither the engine nor the\n"
      "                codec libraries know is named on standard error and ignored);\n"
      "                one progress line per report on standard error (the done\n"
      "                percentage when the length is known, then frame, fps, size,\n"
      "                time and bit rate); exit code 0 when\n"
      "                finished, 1 on error, 130 when stopped by Ctrl+C (the output is\n"
      "                still finished properly)\n"
      "  batch LISTFILE [--jobs N]\n"
      "                convert every task of LISTFILE, N at a time (default 1); each\n"
      "                non-empty line is INPUT<TAB>OUTPUT or INPUT<TAB>OUTPUT<TAB>OPTIONS,\n"
      "                OPTIONS being output option lines joined by <CRLF>\n"
      "                (e.g. vcodec=mpeg4<CRLF>s=320x240); relative names start from the\n"
      "                current folder; one line per ended task on standard output:\n"
      "                \"task I (line L) INPUT: finished\", \"...: stopped\" or\n"
      "                \"...: failed: TEXT\"; a malformed line or a task that cannot be\n"
      "                added is reported on standard error with its line number and the\n"
      "                other tasks still run; exit code 0 when every task finished, 1\n"
      "                otherwise, 130 when stopped by Ctrl+C\n"
      "  convert [--format CODE] [--output-dir DIR] [--settings FILE] [--catalogue FILE]\n"
      "          [EDIT]... FILE...\n"
      "                convert the files as the Start button of the application does: the\n"
      "                output format and its parameters come from the settings file (default:\n"
      "                the application's own), the outputs are named NAME_(new).EXT in the\n"
      "                output folder; --format CODE (see formats) and --output-dir DIR\n"
      "                replace the stored choices for this run only: the settings file is\n"
      "                read, never written; questions are answered Yes; progress on\n"
      "                standard error, one line per ended task on standard output:\n"
      "                \"INPUT -> OUTPUT: finished\" (or \"not finished\", \"failed: TEXT\");\n"
      "                exit code 0 when every file finished, 1 otherwise, 130 when stopped\n"
      "                by Ctrl+C; a FILE that is a folder stands for the media files\n"
      "                inside it and its subfolders (those the application's open dialog\n"
      "                lists), in name order\n"
      "                EDITs apply to every file:\n"
      "                  --trim-start SECONDS   --trim-length SECONDS\n"
      "                  --crop TOP,LEFT,BOTTOM,RIGHT (source pixels)\n"
      "                  --text TEXT   --font FACE,SIZE,RRGGBB[,bius]   --text-pos X,Y\n"
      "                  --image BMPFILE   --image-pos X,Y   --image-alpha 0..255\n"
      "                  --image-style 1|2 (1 blend, 2 multiply)\n"
      "                  --brightness 0..512 (255 unchanged)   --contrast -100..100\n"
      "                  --saturation 0..512 (255 unchanged)   --exposure -255..512\n"
      "                  --process-text, --process-image (effects also over the text or\n"
      "                  the picture)\n"
      "  formats       list the output formats: \"CODE<TAB>NAME\" per line\n"
      "\n"
      "A FILE that is a pipe, a socket or a device is refused (it could be read only\n"
      "once, or never ends); names that are not valid UTF-8 keep their bytes, in the\n"
      "outputs' names too. Scratch files go below $XDG_CACHE_HOME/tavrin-video-converter/\n"
      "scratch (default ~/.cache/...); each run removes those of runs that were killed.\n"
      "\n"
      "Options:\n"
      "  --help      show this text and exit\n"
      "  --version   show the version and exit\n");
}

// Only sets the stop flag; the command's waiting loop turns it into a stop of the encoder.
extern "C" void OnInterrupt(int) {
  // The handler cannot know which command is running, so it requests a stop from all three;
  // RequestCommandStop only stores an atomic flag.
  StopTranscodeCommand();
  StopBatchCommand();
  RequestCommandStop();  // the convert command
}

// Ctrl+C (and a plain kill) asks the conversion to stop; the outputs are still finished properly.
void InstallInterruptHandler() {
  // Zero-initialized, so there is no SA_RESTART: a blocking call interrupted by the signal returns
  // with EINTR. The empty mask blocks no other signal while the handler runs.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Qt's notes about the machine ("QStandardPaths: XDG_RUNTIME_DIR not set" over ssh, in cron or a
// container, font substitutions) say nothing about the conversion and would stand before every
// command's output; only its errors are passed on.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Debug, info and warning messages are dropped. Critical and fatal ones go to standard error
  // with the program's prefix.
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "tavrin-convert: %s\n", text.toUtf8().constData());
}

QString LibraryFolder() {
  // The codec libraries in the "LibAV" folder beside the program win over the system's.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV");
}

// What an argument after the command is, and so what follows it.
enum class TArgument { File, Flag, TakesValue, TakesFile };

// The arguments after the command. Those that name files keep their bytes through `names`: a
// name that is not valid UTF-8 becomes an alias (Qt would turn its bad bytes into U+FFFD).
QStringList CommandArguments(int argc, char* argv[], TRawNames& names,
                             const std::function<TArgument(const QString&)>& kind) {
  QStringList args;
  // Starting from Flag makes `kind` classify the first argument instead of taking it as an
  // option's value.
  TArgument previous = TArgument::Flag;
  // argv[0] is the program and argv[1] the command, so the command's own arguments start at 2.
  for (int i = 2; i < argc; ++i) {
    const QByteArray bytes(argv[i]);
    bool file = false;
    // The argument after a value-taking option is used without asking `kind`, so a value that
    // starts with "--" is not taken for an option. For batch, "--jobs 4 list" gives "4" as a plain
    // value and "list" as a File.
    if (previous == TArgument::TakesValue || previous == TArgument::TakesFile) {
      file = previous == TArgument::TakesFile;
      previous = TArgument::Flag;
    } else {
      previous = kind(QString::fromUtf8(bytes));
      file = previous == TArgument::File;
    }
    // Only file positions go through Name; every other argument is decoded as UTF-8, which is
    // lossless for the options and values the commands expect.
    args << (file ? names.Name(bytes) : QString::fromUtf8(bytes));
  }
  return args;
}

// Parses argv itself because its two files need different treatment: INPUT gets a readable name
// through Name, and OUTPUT a writable one through OutputName.
int RunTranscode(int argc, char* argv[], TRawNames& names, std::ostream& err) {
  // INPUT OUTPUT [--in NAME=VALUE]... [--out NAME=VALUE]...
  std::vector<QByteArray> files;
  std::vector<std::string> inputLines, outputLines;
  for (int i = 2; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--in" || arg == "--out") {
      // A value without a name or without "=" would be passed over by the engine.
      const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
      // Refused: no '=' at all, '=' as the first character ("=5"), or a blank name (" =5");
      // "ab=128k" passes. A missing value at the end of argv is empty and fails the same test.
      if (value.indexOf('=') <= 0 || value.left(value.indexOf('=')).trimmed().isEmpty()) {
        std::fprintf(stderr, "tavrin-convert: %s needs NAME=VALUE%s (see --help)\n",
                     arg.constData(), i + 1 < argc ? (", not \"" + value + "\"").constData() : "");
        // Exit code 2 marks a usage error, apart from 1 for a failed conversion and 130 for a
        // stopped one.
        return 2;
      }
      (arg == "--in" ? inputLines : outputLines).push_back(argv[++i]);
    } else if (arg.startsWith("--")) {
      std::fprintf(stderr, "tavrin-convert: unknown option \"%s\" for transcode (see --help)\n",
                   arg.constData());
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  // Exactly two plain arguments are needed, wherever the options stand among them: the first is
  // INPUT and the second OUTPUT.
  if (files.size() != 2) {
    std::fprintf(stderr, "tavrin-convert: transcode needs INPUT and OUTPUT (see --help)\n");
    return 2;
  }
  // Installed only once the arguments are valid, so until then a Ctrl+C still ends the process by
  // default.
  InstallInterruptHandler();
  const QString input = names.Name(files[0]);
  const QString output = names.OutputName(files[1]);
  const int code =
      RunTranscodeCommand(input, output, inputLines, outputLines, LibraryFolder(), err);
  // PlaceOutputs runs whatever the command returned, 130 included. A failed rename turns any code
  // into 1; otherwise the command's code is kept.
  return names.PlaceOutputs(err) ? code : 1;
}

int RunBatch(const QStringList& args, std::ostream& out, std::ostream& err) {
  // args: LISTFILE [--jobs N]
  QStringList files;
  int jobs = 1;
  for (int i = 0; i < args.size(); ++i) {
    // Any "--" argument other than --jobs is refused here. CommandArguments already let the value
    // after --jobs through unaliased.
    if (args[i].startsWith(QLatin1String("--")) && args[i] != QLatin1String("--jobs")) {
      std::fprintf(stderr, "tavrin-convert: unknown option \"%s\" for batch (see --help)\n",
                   args[i].toUtf8().constData());
      return 2;
    }
    if (args[i] == QLatin1String("--jobs")) {
      bool ok = false;
      // A missing value leaves `ok` false, and "0" or "-3" fail the bound, so a run always gets at
      // least one job. With --jobs given twice, the last one wins.
      jobs = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
      if (!ok || jobs < 1) {
        std::fprintf(stderr, "tavrin-convert: --jobs needs a whole number of at least 1\n");
        return 2;
      }
    } else {
      files << args[i];
    }
  }
  // LISTFILE must be the only plain argument; none or two is a usage error.
  if (files.size() != 1) {
    std::fprintf(stderr, "tavrin-convert: batch needs one LISTFILE (see --help)\n");
    return 2;
  }
  InstallInterruptHandler();
  return RunBatchCommand(files[0], jobs, LibraryFolder(), out, err);
}

int RunConvert(const QStringList& args, const TGlobalObject& global, TRawNames& names,
               std::ostream& out, std::ostream& err) {
  TConvertRequest request;
  // The global object's settings and catalogue files are filled in before ParseConvertArguments
  // sees the arguments.
  request.SettingsFile = global.SettingsFile();
  request.CatalogueFile = global.CatalogueFile();
  QString error;
  if (!ParseConvertArguments(args, request, error)) {
    std::fprintf(stderr, "tavrin-convert: %s\n", error.toUtf8().constData());
    return 2;
  }
  InstallInterruptHandler();
  // The alias table is passed along, so the command works with the same aliases that
  // CommandArguments made for its files.
  return RunConvertCommand(request, LibraryFolder(), out, err, &names);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Watermark text is drawn with the fonts of Qt's GUI layer; a command-line run never shows a
  // window, so it needs no display.
  qInstallMessageHandler(QtMessage);
  // Only convert draws watermark text, so only it gets a QGuiApplication. The offscreen platform
  // has to be in the environment before that object is built, because the platform is chosen as it
  // is constructed.
  const bool drawsText = argc >= 2 && std::strcmp(argv[1], "convert") == 0;
  if (drawsText)
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Held through the base class, so either application type lives until main returns.
  const std::unique_ptr<QCoreApplication> app =
      drawsText ? std::make_unique<QGuiApplication>(argc, argv)
                : std::make_unique<QCoreApplication>(argc, argv);
  KeepCNumericLocale();
  TGlobalObject global;
  global.SetStartupValues(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  global.SetVersionText(global.ComputeVersionText());
  // With no command at all, the help is printed and the exit code is 2 (usage error); an explicit
  // --help or -h exits with 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    // The title is followed by one space and the trimmed version text.
    std::printf("%s%s\n", global.ProductTitle().toUtf8().constData(),
                global.VersionText().trimmed().prepend(QLatin1Char(' ')).toUtf8().constData());
    return 0;
  }
  // Messages name files by the bytes they were given with, also through aliases.
  TRawNames names;
  // Everything the commands write to `out` and `err` passes through Restore a line at a time, so
  // aliases in messages show the given bytes. The buffers are declared after `names` and so are
  // destroyed before it: their last unfinished line is flushed while the aliases still exist.
  TRestoringBuffer outBuffer(std::cout, names), errBuffer(std::cerr, names);
  std::ostream out(&outBuffer), err(&errBuffer);
  if (std::strcmp(argv[1], "info") == 0) {
    const QStringList files =
        CommandArguments(argc, argv, names, [](const QString&) { return TArgument::File; });
    // This usage error goes straight to stderr, since it names no file.
    if (files.isEmpty()) {
      std::fprintf(stderr, "tavrin-convert: info needs at least one file (see --help)\n");
      return 2;
    }
    return RunInfoCommand(files, LibraryFolder(), out, err);
  }
  // transcode reads argv itself, because its input and its output are named differently.
  if (std::strcmp(argv[1], "transcode") == 0)
    return RunTranscode(argc, argv, names, err);
  if (std::strcmp(argv[1], "batch") == 0)
    return RunBatch(CommandArguments(argc, argv, names,
                                     [](const QString& arg) {
                                       // Only --jobs takes a value. Anything else, unknown options
                                       // included, counts as File and passes Name unchanged when
                                       // it is valid UTF-8; RunBatch then refuses those options.
                                       return arg == QLatin1String("--jobs") ? TArgument::TakesValue
                                                                             : TArgument::File;
                                     }),
                    out, err);
  if (std::strcmp(argv[1], "convert") == 0) {
    // ConvertArgumentKind decides which options take a file (their value is aliased when needed)
    // and which take a plain value. Other "--" arguments are flags, and the rest are the files or
    // folders to convert.
    const QStringList args = CommandArguments(argc, argv, names, [](const QString& arg) {
      switch (ConvertArgumentKind(arg)) {
        case TConvertArgument::TakesFile:
          return TArgument::TakesFile;
        case TConvertArgument::TakesValue:
          return TArgument::TakesValue;
        default:
          return arg.startsWith(QLatin1String("--")) ? TArgument::Flag : TArgument::File;
      }
    });
    return RunConvert(args, global, names, out, err);
  }
  if (std::strcmp(argv[1], "formats") == 0) {
    // formats writes to std::cout directly, since its lines carry no file names to restore.
    if (argc > 2) {
      std::fprintf(stderr, "tavrin-convert: formats takes no arguments (see --help)\n");
      return 2;
    }
    return RunFormatsCommand(std::cout);
  }
  // Any other first argument is an unknown command and a usage error with exit code 2.
  std::fprintf(stderr, "tavrin-convert: unknown command \"%s\" (see --help)\n", argv[1]);
  return 2;
}
