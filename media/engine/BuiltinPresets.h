#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The encoder presets built into the engine and the translation of the option names they are
// written in. The presets speak the option vocabulary of the older codec-library generation the
// engine's option language comes from; TranslateLegacyOptions turns each line into the options
// of the installed libraries that mean the same (see the table in the .cpp file). Pure functions
// over text, usable from any thread.

// One name=value line of a preset.
struct TPresetLine {
  std::string Key;
  std::string Value;
  std::string Source;  // the line as written (for messages)
};

// The built-in presets as (name, text) in table order; the text holds one name=value per line.
const std::vector<std::pair<std::string, std::string>>& BuiltinPresets();

// The built-in preset named `name` (compared without case) as (its table name, its text).
std::optional<std::pair<std::string, std::string>> FindBuiltinPreset(const std::string& name);

// Splits a preset text into lines: the text is trimmed, its line breaks normalised, and every
// non-empty trimmed line is split at its first "=". A line with an empty key or value raises
// FFmpegException "%s: Invalid syntax: "%s"" (presetName, the line).
std::vector<TPresetLine> ParsePresetText(const std::string& presetName, const std::string& text);

struct TLegacyTranslation {
  // Today's lines in the order to apply them; Source is the line each comes from. Lines that
  // need no translation are passed through unchanged.
  std::vector<TPresetLine> Lines;
  // One message per line or line part that has no counterpart here and was dropped.
  std::vector<std::string> Dropped;
  // Some line was written for the old libx264 wrapper: the caller applies LegacyX264Defaults
  // first (once per set of options), since that wrapper's defaults differ from today's.
  bool UsesLegacyX264 = false;
};

// Translates preset lines. videoBitRate is the video bit rate in force before the preset (used
// for "bt" when the preset itself has no "b" line).
TLegacyTranslation TranslateLegacyOptions(const std::vector<TPresetLine>& lines,
                                          int64_t videoBitRate);

// The old libx264 wrapper's defaults that today's wrapper does not share, as option lines.
const std::vector<TPresetLine>& LegacyX264Defaults();
