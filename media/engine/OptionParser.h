#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/engine/BuiltinPresets.h"
#include "media/engine/OptionContext.h"
#include "media/engine/OptionHost.h"
#include "media/engine/OptionState.h"

// The option language of a transcoding task: SetOption takes one named option (the names of the
// classic command-line transcoder, without the leading "-") and changes the task's option state
// or option context, which the next input, output or stream consumes. Presets and the disc
// targets are options made of options.
//
// Owned by its task and used on the thread that configures the task. Every failure raises
// FFmpegException with its message; information and warnings go to the logger. avcodec,
// avformat, avutil and swscale must be loaded before ResetOptions (and so before the first
// option).
class TOptionParser {
 public:
  // `host` must outlive the parser. The option state starts at its defaults; the option context
  // is created by ResetOptions.
  explicit TOptionParser(TOptionHost& host);

  TOptionState& State() { return state_; }
  const TOptionState& State() const { return state_; }
  // The option context; raises FFmpegException before the first ResetOptions.
  TOptionContext& Context();
  const TOptionContext& Context() const;

  // Puts every field of the option state to its default and creates a new option context with
  // the default scaler flags.
  void ResetOptions();
  // Frees the option context (the libraries' parameter sets) until the next ResetOptions: a
  // task waiting in a queue does not keep them.
  void DropContext() { context_.reset(); }

  // Whether SetOption knows `name`: an engine option, or one of the libraries' (which must be
  // loaded). The engine ignores the others; the command line warns about them.
  static bool IsOptionName(const std::string& name);

  // Applies one option. A name the engine and the libraries do not know is ignored; a library
  // option that refuses its value fails with "Invalid value "%s" for option "%s"".
  void SetOption(const std::string& name, const std::string& value);

  // Applies a library option by name (see TOptionContext::Apply); false when no parameter set
  // knows the name, the name or value is blank, or the value was refused.
  bool SetDefaultOption(const std::string& name, const std::string& value,
                        AVMediaType only = AVMEDIA_TYPE_UNKNOWN);

  // Kind "apre", "vpre", "spre": a built-in preset by name (any case), else by the codec name of
  // that type + "-" + name, else a preset file; "fpre": a preset file. Missing: "Preset "%s" not
  // found". Lines in the older option vocabulary are translated first (BuiltinPresets.h); the
  // first libx264 preset of an option context also brings the old wrapper's defaults. The lines
  // of "vpre", "apre" and "spre" set the codec options of their media type only. A bad
  // line fails with "%s: Invalid syntax: "%s"" or "%s: Invalid option or argument: ...".
  void SetPreset(const std::string& kind, const std::string& name);

  // Kind "vcd", "svcd", "dvd", "dv" or "dv50"; norm "pal", "ntsc", "film" or anything else for
  // automatic (decided from the frame rate, then the opened inputs' video streams, then
  // defaultNorm "film", "ntsc" or else PAL). Fails with "frame_rate is invalid." (automatic
  // without a frame rate) or "Unknown target type".
  void SetTarget(const std::string& kind, const std::string& norm, const std::string& defaultNorm);

  // A date (isDuration false) or a duration in the libraries' syntax, in µs. Raises
  // "Invalid %s specification for %s: %s" ("duration" or "date", optionName, text).
  int64_t ParseTime(const std::string& optionName, const std::string& text, bool isDuration) const;

 private:
  void SetCodecName(AVMediaType type, const std::string& value);
  void SetCrop(const std::string& name, const std::string& value);
  void AddBitstreamFilter(AVMediaType type, const std::string& value);
  void ApplyPresetText(const std::string& presetName, const std::string& text, AVMediaType only);
  void ApplyLines(const std::string& presetName, const std::vector<TPresetLine>& lines,
                  AVMediaType only);
  void ApplyTargetOption(const std::string& name, const std::string& value);
  void ThrowRefused(const std::string& name, const std::string& value) const;

  // The dispatcher's table: one handler per engine option name.
  using THandler = void (*)(TOptionParser& parser, const std::string& name,
                            const std::string& value);
  static const std::unordered_map<std::string, THandler>& Handlers();

  void LogPixelFormats() const;
  void LogSampleFormats() const;

  TOptionHost& host_;
  TOptionState state_;
  std::unique_ptr<TOptionContext> context_;
  // The old libx264 wrapper's defaults were put into the current option context.
  bool legacyX264DefaultsApplied_ = false;
};
