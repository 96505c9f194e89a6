/*
 * Turns a run's counters into progress output. CurrentTime gives each output stream's position in
 * seconds. Report gathers that for every stream, with the first output file's byte size, the
 * elapsed time and the shared counters, into a TReportInput and passes it to MakeProgressReport.
 * The resulting line is stored under textLock_ and then either handed to the progress callback or
 * logged. WriteVideoStats appends one line per encoded picture to the vstats file, which it opens
 * on first use and keeps in the run, so the file closes with the run.
 */
#include "media/engine/CustomFFmpeg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/ProgressReport.h"
#include "media/engine/TranscodeRun.h"

// The reports of a run: the output time of a stream, the progress report with its line and
// event, and the "vstats" lines of encoded pictures.

double TCustomFFmpeg::CurrentTime(const TOutputStream& ost) const {
  // Copied streams, and any without an encoder, are timed by the end of the copied packets in the
  // stream time base; e.g. CopiedEnd 90000 with time base 1/90000 gives 1.0 s.
  if (ost.Copy || !ost.Encoder)
    return static_cast<double>(ost.CopiedEnd) * av_q2d(ost.Stream->time_base);
  const AVCodecContext* enc = ost.Encoder.get();
  // Audio counts samples, so SyncOpts 96000 at 48000 Hz gives 2.0 s; a stream with no audio path
  // reports 0.
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    return ost.Audio ? static_cast<double>(ost.Audio->SyncOpts()) / enc->sample_rate : 0.0;
  // Video counts frames in the encoder time base, so 50 frames at 1/25 give 2.0 s.
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    return ost.Video ? static_cast<double>(ost.Video->SyncOpts()) * av_q2d(enc->time_base) : 0.0;
  // Any other encoded type falls back to the copied end position.
  return static_cast<double>(ost.CopiedEnd) * av_q2d(ost.Stream->time_base);
}

void TCustomFFmpeg::WriteVideoStats(TOutputStream& ost, int codedSize) {
  if (!ost.Video)
    return;
  const TVideoOutput& video = *ost.Video;
  const AVCodecContext* enc = ost.Encoder.get();
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO)
    return;
  // The file is opened at the first picture and truncated ("w"), then stays open in the run for
  // every later call.
  if (!run_->Vstats) {
    run_->Vstats.reset(std::fopen(State().VstatsFileName->c_str(), "w"));
    if (!run_->Vstats)
      throw FFmpegException("fopen fail: " + *State().VstatsFileName);
  }
  FILE* out = run_->Vstats.get();
  std::fprintf(out, "frame= %5d q= %2.1f ", video.FrameNumber(), video.LastQuality() / 118.0);
  // PSNR comes from the first plane's summed squared error over width × height × 255²; e.g. an
  // error of 1 per sample gives 10·log10(65025) ≈ 48.13 dB.
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(out, "PSNR= %6.2f ",
                 -10.0 * std::log10(video.LastError(0) /
                                    (double(enc->width) * enc->height * 255.0 * 255.0)));
  std::fprintf(out, "f_size= %6d ", codedSize);
  const double timeBase = av_q2d(enc->time_base);
  // The elapsed time has a floor of 0.01 s, so the average bitrate never divides by zero at the
  // first frame.
  const double t = std::max(0.01, static_cast<double>(video.SyncOpts()) * timeBase);
  // br is this frame's bits times frames per second, and avg_br is all video bytes over the
  // elapsed time; e.g. 5000 bytes at 1/25 gives 1000.0 kbits/s.
  std::fprintf(out, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               run_->VideoCounters.VideoSize / 1024.0, t, codedSize * 8 / timeBase / 1000.0,
               run_->VideoCounters.VideoSize * 8 / t / 1000.0);
  std::fprintf(out, "type= %c\n",
               ff::av_get_picture_type_char(static_cast<AVPictureType>(video.LastPictType())));
}

void TCustomFFmpeg::Report(int fileIndex, bool last) {
  const TOptionState& st = State();
  TReportInput input;
  if (!run_->Outputs.empty()) {
    AVIOContext* pb = run_->Outputs[0]->Context->pb;
    if (pb) {
      // When avio_size gives no positive size, the current write position is used instead, and an
      // error code from either call is clamped to 0.
      int64_t size = ff::avio_size(pb);
      if (size <= 0)
        size = ff::avio_seek(pb, 0, SEEK_CUR);
      input.TotalSize = std::max<int64_t>(size, 0);
    }
  }
  for (const auto& ostPtr : run_->OutputStreams) {
    TReportStream stream;
    stream.Video = ostPtr->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    stream.Copied = ostPtr->Copy;
    stream.FrameNumber = ostPtr->Video ? ostPtr->Video->FrameNumber() : ostPtr->FrameNumber;
    stream.Quality = ostPtr->Video ? ostPtr->Video->LastQuality() : 0.0f;
    stream.CurrentTime = CurrentTime(*ostPtr);
    const AVCodecContext* enc = ostPtr->Encoder.get();
    if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
      stream.Psnr = true;
      stream.Width = enc->width;
      stream.Height = enc->height;
      // The final report takes the encoder's accumulated error per plane, while earlier reports
      // take the last picture's error from the video path.
      for (int p = 0; p < 3; ++p)
        stream.Error[p] = last || !ostPtr->Video ? static_cast<double>(enc->error[p])
                                                 : ostPtr->Video->LastError(p);
    }
    input.Streams.push_back(stream);
  }
  input.Elapsed = (ff::av_gettime() - run_->TimerStart) / 1000000.0;
  input.Last = last;
  input.FramesDup = run_->VideoCounters.FramesDup;
  input.FramesDrop = run_->VideoCounters.FramesDrop;
  input.VideoSize = run_->VideoCounters.VideoSize;
  input.AudioSize = run_->AudioSize;
  input.ExtraSize = run_->ExtraSize;
  // The size part is requested for a callback, for positive verbosity, or for the final report.
  input.WithSizePart = onProgress_ || st.Verbose > 0 || last;
  static std::mutex histogramLock;  // the histogram is shared by every task of the process
  static std::array<int, 52> histogram{};
  // The lock is taken only when the histogram is wanted and is held only while MakeProgressReport
  // may use it, because the static array is shared by every instance.
  std::unique_lock<std::mutex> histogramGuard(histogramLock, std::defer_lock);
  if (st.QpHistogram) {
    histogramGuard.lock();
    input.QpHistogram = &histogram;
  }
  TProgressReport report = MakeProgressReport(input);
  if (histogramGuard.owns_lock())
    histogramGuard.unlock();
  {
    std::lock_guard<std::mutex> lock(textLock_);
    lastReportLine_ = report.Line;
  }
  // When ReportAfterDupDrop is set and a callback exists, the line is also logged once and the
  // flag is cleared, so later reports go only to the callback.
  if (run_->VideoCounters.ReportAfterDupDrop && st.Verbose >= 0 && onProgress_) {
    run_->VideoCounters.ReportAfterDupDrop = false;
    FFLogger().Log(this, llVerbose, report.Line);
  }
  // With a callback, the report goes there stamped with the task, file and total duration, and
  // nothing is logged; without one, the line is logged unless verbosity is negative.
  if (onProgress_) {
    report.Info.TaskIndex = taskIndex_;
    report.Info.FileIndex = fileIndex;
    report.Info.TotalDuration = totalDuration_;
    onProgress_(*this, report.Info);
  } else if (st.Verbose >= 0) {
    FFLogger().Log(this, llVerbose, report.Line);
  }
  // The summary line follows only the final report.
  if (last && st.Verbose >= 0)
    FFLogger().Log(this, llVerbose, report.SummaryLine);
}
