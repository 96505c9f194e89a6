#pragma once

#include <cstdint>
#include <vector>

// Which input the transcode loop reads next: a pure decision over the output streams, each seen
// through the input stream that feeds it.

// One output stream and its source.
struct TInputCandidate {
  int FileIndex = 0;               // the source's input file
  bool PastRecordingTime = false;  // the source is past the recording time
  bool NoPacket = false;           // its input answered "try again" in this round
  bool EofReached = false;         // its input has ended
  double OutputTime = 0;           // the output stream's time, s
  int64_t InputPts = 0;            // the source's time, µs
  bool ReachedMaxFrames = false;   // the output wrote the frames its kind may have
};

enum class TInputAction {
  Read,  // read a packet of the chosen input
  Wait,  // every input that could go on answered "try again": wait a moment and ask again
  End,   // nothing is left to read, or an output has all its frames
};

struct TInputChoice {
  TInputAction Action = TInputAction::End;
  int FileIndex = -1;  // with Read
  bool operator==(const TInputChoice&) const = default;
};

// Without join: the input behind the output stream that is furthest behind (by output time, or
// with `inputSync` by the source's time), among the streams not yet past the recording time
// whose inputs have a packet and have not ended. `anyNoPacket` tells whether some input answered
// "try again" in this round.
TInputChoice ChooseInput(const std::vector<TInputCandidate>& streams, bool inputSync,
                         bool anyNoPacket);

// Join mode: the part being written while any stream's source is not past the recording time;
// `partNoPacket` tells whether that part answered "try again".
TInputChoice ChoosePart(const std::vector<TInputCandidate>& streams, int part, bool partNoPacket);
