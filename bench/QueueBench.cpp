// Memory and open files of a queued batch: adds N tasks (one source, one tiny output each) to
// the encoder component, reports the memory the queue grew by per task and the files open while
// the tasks wait, then (with --run) converts them all and reports how many finished.
//
// Usage: tavrin-bench-queue SOURCE OUTPUT_DIR [TASKS=5000] [--run]
// Under the usual limit of open files:
//   (ulimit -n 1024; tavrin-bench-queue tone.wav /tmp/q 5000 --run)

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QDir>
#include <QString>

#include "media/engine/FFEncoder.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"

namespace {

// Resident memory in bytes, after the allocator has handed back what it could.
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

int OpenFiles() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT_DIR [TASKS] [--run]\n", argv[0]);
    return 2;
  }
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QDir outputs(QString::fromLocal8Bit(argv[2]));
  const int tasks = argc > 3 && std::strcmp(argv[3], "--run") != 0 ? std::atoi(argv[3]) : 5000;
  const bool run = std::strcmp(argv[argc - 1], "--run") == 0;
  QDir().mkpath(outputs.path());

  const TLibrarySet libraries{libAVCodec, libAVDevice, libAVFilter, libAVFormat,
                              libAVUtil,  libSWScale,  libC,        libSWResample};
  if (!FFLoader().LoadLibs(libraries)) {
    std::fprintf(stderr, "cannot load the codec libraries: %s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  FFLogger().SetLogLevel(llError);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);

  TFFEncoder encoder;
  encoder.SetVerbose(-1);
  encoder.SetTriggerEventInMainThread(false);
  int finished = 0, failed = 0;
  std::string firstFailure;
  encoder.OnTerminate = [&](TFFBaseComponent*, TTerminateInfo info) {
    if (info.TaskIndex < 0)
      return;
    if (info.Finished && !info.Exception)
      ++finished;
    else if (failed++ == 0)
      firstFailure = info.ExceptionMsg;
  };
  // One task first, so that what every task shares (codec tables, the logger) is counted apart.
  auto add = [&](int i) {
    const int index = encoder.AddTask(source);
    TOutputOptions out;
    out.Duration = 20000;
    if (index < 0 ||
        !encoder.SetOutputFile(index, outputs.filePath(QString("out%1.wav").arg(i)), &out)) {
      std::fprintf(stderr, "task %d: %s\n", i, encoder.LastErrMsg().c_str());
      std::exit(1);
    }
  };
  add(0);
  const long long before = ResidentBytes();
  for (int i = 1; i < tasks; ++i)
    add(i);
  const long long after = ResidentBytes();
  std::printf("tasks queued:            %d\n", tasks);
  std::printf("open-file limit:         %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
  std::printf("files open while queued: %d\n", OpenFiles());
  std::printf("outputs on disk queued:  %d\n",
              static_cast<int>(outputs.entryList({"out*.wav"}, QDir::Files).size()));
  std::printf("memory per queued task:  %.1f kB\n",
              tasks > 1 ? (after - before) / 1024.0 / (tasks - 1) : 0.0);
  if (!run)
    return 0;
  encoder.StartTask(0);  // every task in this thread, one after another
  std::printf("finished: %d, failed: %d%s%s\n", finished, failed, failed ? ", first: " : "",
              firstFailure.c_str());
  std::printf("files open after the run: %d\n", OpenFiles());
  return failed == 0 && finished == tasks ? 0 : 1;
}
