#include "media/player/PtsCorrection.h"

#include "media/engine/FFmpegApi.h"

int64_t TPtsCorrection::Choose(int64_t reorderedPts, int64_t packetDts) {
  if (packetDts != AV_NOPTS_VALUE) {
    dtsFaults_ += packetDts <= lastDts_;
    lastDts_ = packetDts;
  }
  if (reorderedPts != AV_NOPTS_VALUE) {
    ptsFaults_ += reorderedPts <= lastPts_;
    lastPts_ = reorderedPts;
  }
  // Ties go to the PTS: with neither ever going backwards, a stream with reordered pictures
  // (B-frames) must be timed by its PTS, as its packet DTS belongs to another picture.
  if (reorderedPts != AV_NOPTS_VALUE && (ptsFaults_ <= dtsFaults_ || packetDts == AV_NOPTS_VALUE))
    return reorderedPts;
  return packetDts;
}

void TPtsCorrection::ForgetLast() {
  lastPts_ = INT64_MIN;
  lastDts_ = INT64_MIN;
}
