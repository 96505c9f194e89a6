#include "media/engine/SliceJobs.h"

#if defined(__SANITIZE_THREAD__)

#include <atomic>
#include <cstddef>
#include <vector>

#include <sanitizer/tsan_interface.h>

#include "media/engine/FFmpegApi.h"

namespace {

using TJob = int (*)(AVCodecContext*, void*);
using TJob2 = int (*)(AVCodecContext*, void*, int, int);
using TExecute = int (*)(AVCodecContext*, TJob, void*, int*, int, int);
using TExecute2 = int (*)(AVCodecContext*, TJob2, void*, int*, int);

// The library's slice runners: one function each inside libavcodec, shared by every context
// that has slice threads. A context with other runners is left alone.
std::atomic<TExecute> libraryExecute{nullptr};
std::atomic<TExecute2> libraryExecute2{nullptr};

struct TJobArg {
  TJob Job;
  void* Arg;
};

struct TJob2Arg {
  TJob2 Job;
  void* Arg;
};

int RunJob(AVCodecContext* codec, void* arg) {
  const auto* job = static_cast<const TJobArg*>(arg);
  const int result = job->Job(codec, job->Arg);
  __tsan_release(codec);
  return result;
}

int RunJob2(AVCodecContext* codec, void* arg, int jobNumber, int threadNumber) {
  const auto* job = static_cast<const TJob2Arg*>(arg);
  const int result = job->Job(codec, job->Arg, jobNumber, threadNumber);
  __tsan_release(codec);
  return result;
}

// Each job keeps the argument the codec meant for it (`size` bytes apart in `arg`).
int Execute(AVCodecContext* codec, TJob job, void* arg, int* results, int count, int size) {
  std::vector<TJobArg> jobs(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i)
    jobs[i] = {job,
               arg ? static_cast<char*>(arg) + static_cast<std::ptrdiff_t>(i) * size : nullptr};
  const int result = libraryExecute.load()(codec, RunJob, jobs.data(), results, count,
                                           static_cast<int>(sizeof(TJobArg)));
  __tsan_acquire(codec);
  return result;
}

int Execute2(AVCodecContext* codec, TJob2 job, void* arg, int* results, int count) {
  TJob2Arg run{job, arg};
  const int result = libraryExecute2.load()(codec, RunJob2, &run, results, count);
  __tsan_acquire(codec);
  return result;
}

// The first context with slice threads names the library's runners; true when `codec` has them.
template <typename T>
bool Adopt(std::atomic<T>& known, T runner) {
  T expected = nullptr;
  known.compare_exchange_strong(expected, runner);
  return known.load() == runner;
}

}  // namespace

void ShowSliceJobsToThreadSanitizer(AVCodecContext* codec) {
  if (!codec || !(codec->active_thread_type & FF_THREAD_SLICE) || !codec->execute ||
      !codec->execute2 || codec->execute == Execute)
    return;
  if (!Adopt(libraryExecute, codec->execute) || !Adopt(libraryExecute2, codec->execute2))
    return;
  codec->execute = Execute;
  codec->execute2 = Execute2;
}

#else

void ShowSliceJobsToThreadSanitizer(AVCodecContext*) {}

#endif
