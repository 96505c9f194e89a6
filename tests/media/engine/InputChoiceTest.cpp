/*
 * Tests ChooseInput and ChoosePart, which look at candidate streams and answer whether to read an
 * input, wait, or end. Each case builds candidates with Stream, sets flags through With, and
 * compares the returned action and file index with the expected choice. The cases fix these rules.
 * The stream furthest behind is read, judged by output time, or by input time when sync is on.
 * Streams past the recording time or at end of file are passed over. A stream that reached its
 * frame limit ends the reading, unless it is also past the recording time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/engine/InputChoice.h"

namespace {

// A stream of input `file` at output time `time` (s) and input time `pts` (µs).
TInputCandidate Stream(int file, double time, int64_t pts = 0) {
  TInputCandidate c;
  c.FileIndex = file;
  c.OutputTime = time;
  c.InputPts = pts;
  return c;
}

// Takes the candidate by value and sets the flag named by the member pointer, so calls can be
// nested, as in With(With(s, Full), Past), to set several flags on one copy.
TInputCandidate With(TInputCandidate c, bool TInputCandidate::*flag) {
  c.*flag = true;
  return c;
}

constexpr auto Past = &TInputCandidate::PastRecordingTime;
constexpr auto NoPacket = &TInputCandidate::NoPacket;
constexpr auto Eof = &TInputCandidate::EofReached;
constexpr auto Full = &TInputCandidate::ReachedMaxFrames;

// End and Wait carry file index -1, so comparing a result with them also checks that no file is
// named.
const TInputChoice End{TInputAction::End, -1};
const TInputChoice Wait{TInputAction::Wait, -1};
TInputChoice Read(int file) {
  return {TInputAction::Read, file};
}

struct TChoiceCase {
  std::string Name;
  std::vector<TInputCandidate> Streams;
  bool InputSync;
  bool AnyNoPacket;
  TInputChoice Expected;
};

}  // namespace

TEST(InputChoiceTest, ReadsTheInputOfTheStreamFurthestBehind) {
  const TChoiceCase cases[] = {
      {"output time decides", {Stream(0, 2.0), Stream(1, 1.5)}, false, false, Read(1)},
      {"input time decides with sync",
       {Stream(0, 2.0, 100), Stream(1, 1.5, 900)},
       true,
       false,
       Read(0)},
      {"past the recording time is left out",
       {With(Stream(0, 1.0), Past), Stream(1, 3.0)},
       false,
       false,
       Read(1)},
      {"an ended input is not read",
       {With(Stream(0, 1.0), Eof), Stream(1, 3.0)},
       false,
       false,
       Read(1)},
      {"everything past the recording time", {With(Stream(0, 1.0), Past)}, false, false, End},
      {"everything ended",
       {With(Stream(0, 1.0), Eof), With(Stream(1, 1.0), Eof)},
       false,
       false,
       End},
      {"the only input to go on says try again",
       {With(Stream(0, 1.0), NoPacket)},
       false,
       true,
       Wait},
      {"ended while another says try again",
       {With(Stream(0, 1.0), Eof), With(Stream(1, 1.0), NoPacket)},
       false,
       true,
       Wait},
      {"an output with all its frames ends the reading",
       {Stream(0, 1.0), With(Stream(1, 5.0), Full)},
       false,
       false,
       End},
      {"a full output past the recording time does not",
       {Stream(0, 1.0), With(With(Stream(1, 5.0), Full), Past)},
       false,
       false,
       Read(0)},
  };
  for (const TChoiceCase& c : cases)
    EXPECT_EQ(ChooseInput(c.Streams, c.InputSync, c.AnyNoPacket), c.Expected) << c.Name;
}

TEST(InputChoiceTest, JoinReadsThePartBeingWritten) {
  struct TPartCase {
    std::string Name;
    std::vector<TInputCandidate> Streams;
    bool PartNoPacket;
    TInputChoice Expected;
  };
  const TPartCase cases[] = {
      {"the part goes on", {Stream(1, 4.0), With(Stream(1, 4.0), Past)}, false, Read(1)},
      {"the part says try again", {Stream(1, 4.0)}, true, Wait},
      {"every stream past the recording time", {With(Stream(1, 4.0), Past)}, false, End},
      {"an output with all its frames", {Stream(1, 4.0), With(Stream(1, 4.0), Full)}, false, End},
  };
  for (const TPartCase& c : cases)
    EXPECT_EQ(ChoosePart(c.Streams, 1, c.PartNoPacket), c.Expected) << c.Name;
}
