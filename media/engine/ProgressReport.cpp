/*
 * One progress line and record are built from per-stream figures. The first video stream supplies
 * frame, fps and q, and optionally the histogram and PSNR; later video streams add only their q.
 * The time is the smallest positive stream time, and the bitrate comes from the total size over
 * that time. The last report also adds a summary of sizes and muxing overhead.
 */
#include "media/engine/ProgressReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// d is the error divided by the largest possible error, so smaller errors give a higher value.
double Psnr(double d) {
  return -10.0 * std::log10(d);
}
}  // namespace

TProgressReport MakeProgressReport(const TReportInput& input) {
  TProgressReport report;
  char buf[256];
  std::string& line = report.Line;
  bool firstVideo = true;
  double ti = -1;
  for (const TReportStream& stream : input.Streams) {
    // 118 lambda units per quantiser step: a quality of 2360 prints q=20.0. Copied streams show
    // -1.
    const float q = stream.Copied ? -1.0f : stream.Quality / 118.0f;
    if (stream.Video) {
      if (firstVideo) {
        // Frames per second, rounded, once more than a second has passed: 250 frames in 10 s gives
        // 25.
        const int fps = input.Elapsed > 1
                            ? static_cast<int>(std::floor(stream.FrameNumber / input.Elapsed + 0.5))
                            : 0;
        std::snprintf(buf, sizeof buf, "frame=%5d fps=%3d q=%3.1f ", stream.FrameNumber, fps, q);
        line += buf;
        if (input.Last)
          line += "L";
        if (input.QpHistogram) {
          // The bin is counted only for quantisers 0 to 51.
          const long qp = std::lrint(stream.Quality / 118.0);
          if (qp >= 0 && qp < 52)
            ++(*input.QpHistogram)[qp];
          // Only the first 32 bins are printed, each as one hex digit of log2(count+1): a count of
          // 15 prints "4".
          for (int j = 0; j < 32; ++j) {
            std::snprintf(buf, sizeof buf, "%X",
                          static_cast<int>(std::lrint(std::log2((*input.QpHistogram)[j] + 1))));
            line += buf;
          }
        }
        if (stream.Psnr) {
          // The final report divides by the frame count as well, since its errors are accumulated
          // over all frames.
          const double pixels = double(stream.Width) * stream.Height * 255.0 * 255.0 *
                                (input.Last ? std::max(stream.FrameNumber, 1) : 1);
          double errorSum = 0, scaleSum = 0;
          line += "PSNR=";
          for (int p = 0; p < 3; ++p) {
            // U and V each count a quarter of the luma area.
            const double scale = p == 0 ? pixels : pixels / 4;
            errorSum += stream.Error[p];
            scaleSum += scale;
            std::snprintf(buf, sizeof buf, "%c:%2.2f ", "YUV"[p], Psnr(stream.Error[p] / scale));
            line += buf;
          }
          std::snprintf(buf, sizeof buf, "*:%2.2f ", Psnr(errorSum / scaleSum));
          line += buf;
        }
        report.Info.FrameNumber = stream.FrameNumber;
        report.Info.FPS = fps;
        report.Info.Quality = q;
        firstVideo = false;
      } else {
        std::snprintf(buf, sizeof buf, "q=%2.1f ", q);
        line += buf;
      }
    }
    // Every stream, video or not, counts toward the smallest positive time.
    if (stream.CurrentTime > 0 && (ti < 0 || stream.CurrentTime < ti))
      ti = stream.CurrentTime;
  }
  // The floor of 0.01 s keeps the bitrate division finite.
  if (ti < 0.01)
    ti = 0.01;
  // For example, 1000000 bytes over 10 s gives 800 kbits/s.
  const double bitrate = static_cast<double>(input.TotalSize) * 8 / ti / 1000.0;
  if (input.WithSizePart) {
    std::snprintf(buf, sizeof buf, "size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s",
                  input.TotalSize / 1024.0, ti, bitrate);
    line += buf;
    if (input.FramesDup || input.FramesDrop) {
      std::snprintf(buf, sizeof buf, " dup=%d drop=%d", input.FramesDup, input.FramesDrop);
      line += buf;
    }
  }
  report.Info.BitRate = static_cast<float>(bitrate);
  report.Info.TotalSize = input.TotalSize;
  report.Info.CurrentDuration = std::llrint(ti * 1000000);
  if (input.Last) {
    const double raw = static_cast<double>(input.VideoSize + input.AudioSize + input.ExtraSize);
    std::snprintf(buf, sizeof buf,
                  "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                  input.VideoSize / 1024.0, input.AudioSize / 1024.0, input.ExtraSize / 1024.0,
                  raw > 0 ? 100.0 * (static_cast<double>(input.TotalSize) - raw) / raw : 0.0);
    report.SummaryLine = buf;
  }
  return report;
}
