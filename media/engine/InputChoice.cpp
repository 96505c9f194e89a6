/*
 * Decides from each stream's state whether to read, wait or stop: ChooseInput picks the input with
 * the lowest input timestamp or output time, and ChoosePart handles one given part.
 */
#include "media/engine/InputChoice.h"

#include <limits>

TInputChoice ChooseInput(const std::vector<TInputCandidate>& streams, bool inputSync,
                         bool anyNoPacket) {
  int chosen = -1;
  double bestTime = std::numeric_limits<double>::max();
  int64_t bestPts = INT64_MAX;
  for (const TInputCandidate& s : streams) {
    // Skipped streams are neither chosen nor checked against their frame limit.
    if (s.PastRecordingTime || s.NoPacket)
      continue;
    if (!s.EofReached && (inputSync ? s.InputPts < bestPts : s.OutputTime < bestTime)) {
      bestPts = s.InputPts;
      bestTime = s.OutputTime;
      chosen = s.FileIndex;
    }
    // One active stream at its frame limit ends the choice, even after a candidate was found.
    if (s.ReachedMaxFrames)
      return {TInputAction::End};
  }
  if (chosen >= 0)
    return {TInputAction::Read, chosen};
  // With no candidate, a stream still awaiting a packet means waiting rather than ending.
  return {anyNoPacket ? TInputAction::Wait : TInputAction::End};
}

TInputChoice ChoosePart(const std::vector<TInputCandidate>& streams, int part, bool partNoPacket) {
  bool goesOn = false;
  for (const TInputCandidate& s : streams) {
    if (s.ReachedMaxFrames)
      return {TInputAction::End};
    // The part goes on while at least one stream is still before its recording time.
    goesOn = goesOn || !s.PastRecordingTime;
  }
  if (!goesOn)
    return {TInputAction::End};
  if (partNoPacket)
    return {TInputAction::Wait};
  return {TInputAction::Read, part};
}
