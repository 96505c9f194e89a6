#pragma once

#include <stdexcept>
#include <string>

#include <QString>

#include "media/engine/EngineRecords.h"

class TAVProbe;
class TUserQuestions;
struct TlvFilesRecord;

// A profile value the builder cannot turn into an engine option (for example a hand-edited
// "paraVolume" that is not a number). The conversion must not start; the text is for the user.
class EProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the builder needs to know about the source's first video stream.
struct TSourceVideo {
  int VideoStreamCount = 0;
  int Width = -1;
  int Height = -1;
  int BitRate = -1;  // bits/s; <= 0 unknown
  int BitDepth = 8;  // bits per sample of the picture (10 for phones' HEVC); 8 when unknown
};

// The picture format an output of the format `code` made by `encoder` gets, or null to leave the
// encoder's choice: 8-bit 4:2:0 for every device, disc and web format, since that is what their
// players decode, whatever the source (10-bit, 4:2:2, 4:4:4, full range or RGB); the HEVC and AV1
// formats made for today's players (group 28) keep a deeper source's 10 bits, still 4:2:0.
// Encoders that take no planar 4:2:0 (lossless, picture and DV codecs) keep their own choice.
const char* OutputPictureFormat(const std::string& encoder, int code, int sourceBitDepth);

// Turns the current format's catalogue entry and profile, plus one file-list row's crop and zoom,
// into the engine's option records: disc targets, codec names, H.264 preset families, the forced
// container, frame size with the H.263 sizes, DV's pixel format, the zoom modes "full", "lbox",
// "pan" and "center" with their filters, and the audio options. The filters are written for an
// engine that scales to FrameSize first and runs them after.
//
// Both INI files are read afresh on each call. A profile no editor ever stored first receives the
// catalogue's factory defaults (TProfileStore::EnsureProfile), so that a fresh installation does
// not convert video formats to audio-only files.
class TProfileBuilder {
 public:
  // `questions` answers the frame-size question ("Error output Video Size.Use the default size
  // 320x240?"); it must outlive the builder.
  TProfileBuilder(const QString& catalogueFile, const QString& settingsFile,
                  TUserQuestions& questions)
      : catalogueFile_(catalogueFile), settingsFile_(settingsFile), questions_(questions) {}

  // `output` and `input` are initialised by the caller, with their file names (and the input's
  // start time) already set. `probe` is open on the row's source. Throws EProfileError.
  void BuildTaskOptions(const TlvFilesRecord& row, int code, TOutputOptions& output,
                        TAVProbe& probe, TInputOptions& input);
  // The same with the source's facts given directly.
  void BuildTaskOptions(const TlvFilesRecord& row, int code, TOutputOptions& output,
                        const TSourceVideo& source, TInputOptions& input);

  static TSourceVideo SourceVideoOf(TAVProbe& probe);
  // Encoder names of the old library generation that this build lacks become the encoder that
  // does the same job here ("libfaac" -> "aac", "libflac" -> "flac"); others stay.
  static std::string ResolveEncoderName(const std::string& name);

  static constexpr const char* FrameSizeQuestion =
      "Error output Video Size.Use the default size 320x240?";

 private:
  QString catalogueFile_;
  QString settingsFile_;
  TUserQuestions& questions_;
};
