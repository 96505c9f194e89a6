#pragma once

#include <cstdint>

// Chooses a decoded picture's time stamp between the decoder's reordered PTS and the DTS of the
// packet it came with, by counting how often each has gone backwards (a "fault"): the reordered
// PTS is used while it has not had more faults than the DTS, or when there is no DTS.
// Used by the video decode thread only.
class TPtsCorrection {
 public:
  // The time stamp for a picture (stream time base); AV_NOPTS_VALUE when neither is known.
  int64_t Choose(int64_t reorderedPts, int64_t packetDts);
  // After a flush: forget the last values, keep the fault counts.
  void ForgetLast();

  int64_t PtsFaults() const { return ptsFaults_; }
  int64_t DtsFaults() const { return dtsFaults_; }

 private:
  int64_t ptsFaults_ = 0;
  int64_t dtsFaults_ = 0;
  int64_t lastPts_ = INT64_MIN;
  int64_t lastDts_ = INT64_MIN;
};
