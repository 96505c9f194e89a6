#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/engine/EngineRecords.h"

// One output stream as the progress report sees it.
struct TReportStream {
  bool Video = false;
  bool Copied = false;
  int FrameNumber = 0;
  float Quality = 0;  // the encoder's last quality value (lambda units); 118 per quantiser step
  double CurrentTime = 0;  // seconds written
  // PSNR (encoders that compute it): per plane Y, U, V the squared error of the last coded
  // picture, or in the last report the encoder's accumulated error.
  bool Psnr = false;
  double Error[3] = {0, 0, 0};
  int Width = 0;
  int Height = 0;
};

// The inputs of one report.
struct TReportInput {
  std::vector<TReportStream> Streams;
  int64_t TotalSize = 0;  // bytes of the first output
  double Elapsed = 0;     // seconds since the loop started
  bool Last = false;      // the final report
  int FramesDup = 0;
  int FramesDrop = 0;
  int64_t VideoSize = 0;
  int64_t AudioSize = 0;
  int64_t ExtraSize = 0;
  bool WithSizePart = true;  // a progress handler is set, verbose > 0, or the last report
  // The quantiser histogram ("qphist"), counted on by each report; null when off.
  std::array<int, 52>* QpHistogram = nullptr;
};

// The report line and the progress record of a task at one moment: arithmetic only (the
// histogram, when given, is counted on), so that the exact texts can be checked without running
// a conversion.
struct TProgressReport {
  std::string Line;         // "frame=... size=...kB time=... bitrate=...kbits/s"
  TProgressInfo Info;       // FrameNumber, FPS, Quality, BitRate, TotalSize, CurrentDuration
  std::string SummaryLine;  // the last report's "video:...kB audio:...kB ..." line, else ''
};

TProgressReport MakeProgressReport(const TReportInput& input);
