/*
 * Applies presets and disc targets as whole sets of options. SetPreset finds a built-in preset or
 * reads a preset file, and ApplyPresetText parses it, translates the older option vocabulary
 * against the current video bit rate, and hands the lines to ApplyLines. ApplyLines sends codec
 * names to SetCodecName and every other line to SetDefaultOption. SetTarget picks a picture norm,
 * then sets the format, size, rate and codecs through SetOption, library options through
 * ApplyTargetOption, and audio values straight into the option state. Context() must exist, so
 * ResetOptions must have run before any of these.
 */
#include "media/engine/OptionParser.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "media/engine/BuiltinPresets.h"
#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

// Presets and targets: option sets applied as a whole, from the built-in presets, a preset file,
// or a disc target (vcd, svcd, dvd, dv) with its picture norm.

void TOptionParser::SetPreset(const std::string& kind, const std::string& name) {
  // Any other kind leaves the media type unknown, so its lines reach every parameter set.
  const AVMediaType only = kind == "vpre"   ? AVMEDIA_TYPE_VIDEO
                           : kind == "apre" ? AVMEDIA_TYPE_AUDIO
                           : kind == "spre" ? AVMEDIA_TYPE_SUBTITLE
                                            : AVMEDIA_TYPE_UNKNOWN;
  // Lookup order: the built-in preset by name, then by codec name + "-" + name, then a file;
  // "fpre" skips both built-in lookups.
  std::optional<std::pair<std::string, std::string>> builtin;
  if (kind != "fpre") {
    builtin = FindBuiltinPreset(name);
    // The codec chosen so far for this kind's media type. For example, with VideoCodecName
    // "libx264", "vpre" "fast" tries "fast" and then "libx264-fast".
    const std::optional<std::string>& codec = kind == "vpre"   ? state_.VideoCodecName
                                              : kind == "apre" ? state_.AudioCodecName
                                                               : state_.SubtitleCodecName;
    // An unset or empty codec name skips the second lookup.
    if (!builtin && codec && !codec->empty())
      builtin = FindBuiltinPreset(*codec + "-" + name);
  }
  if (builtin) {
    ApplyPresetText(builtin->first, builtin->second, only);
    return;
  }
  // The error_code form keeps is_regular_file from throwing; a missing path, a directory and an
  // unopenable file all end in "not found".
  std::error_code error;
  std::ifstream file;
  if (std::filesystem::is_regular_file(name, error))
    file.open(name, std::ios::in | std::ios::binary);
  if (!file.is_open())
    throw FFmpegException("Preset \"" + name + "\" not found");
  // The whole file is read in binary mode, so its bytes reach ParsePresetText unchanged.
  std::ostringstream text;
  text << file.rdbuf();
  ApplyPresetText(name, text.str(), only);
}

void TOptionParser::ApplyPresetText(const std::string& presetName, const std::string& text,
                                    AVMediaType only) {
  const std::vector<TPresetLine> lines = ParsePresetText(presetName, text);
  // The video parameter set's "b" feeds the translation of the older vocabulary.
  int64_t videoBitRate = 0;
  ff::av_opt_get_int(Context().CodecSet(AVMEDIA_TYPE_VIDEO), "b", 0, &videoBitRate);
  const TLegacyTranslation translation = TranslateLegacyOptions(lines, videoBitRate);
  // Lines the translation drops only warn; they do not fail the preset.
  for (const std::string& message : translation.Dropped)
    FFLogger().Log(&host_, llWarning, presetName + ": " + message);
  // The old wrapper's defaults go in once per option context, before the preset's own lines, so
  // the preset's values are applied last.
  if (translation.UsesLegacyX264 && !legacyX264DefaultsApplied_) {
    ApplyLines(presetName, LegacyX264Defaults(), only);
    legacyX264DefaultsApplied_ = true;
  }
  ApplyLines(presetName, translation.Lines, only);
}

void TOptionParser::ApplyLines(const std::string& presetName, const std::vector<TPresetLine>& lines,
                               AVMediaType only) {
  for (const TPresetLine& line : lines) {
    // The key is lowered only to recognise the codec names; SetDefaultOption receives the key as
    // written.
    std::string key = line.Key;
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A codec name is engine state, not a library option, so it is set for its own media type
    // whatever `only` is.
    if (key == "vcodec" || key == "acodec" || key == "scodec") {
      SetCodecName(key[0] == 'v'   ? AVMEDIA_TYPE_VIDEO
                   : key[0] == 'a' ? AVMEDIA_TYPE_AUDIO
                                   : AVMEDIA_TYPE_SUBTITLE,
                   line.Value);
      continue;
    }
    // A refused line stops the preset at once; the lines before it stay applied.
    if (!SetDefaultOption(line.Key, line.Value, only)) {
      throw FFmpegException(FormatText(
          "%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", presetName.c_str(),
          line.Source.c_str(), line.Key.c_str(), line.Value.c_str()));
    }
  }
}

void TOptionParser::ApplyTargetOption(const std::string& name, const std::string& value) {
  // Target options go through the same translation as preset lines, with a bit rate of 0. Source
  // is the "name=value" text used in messages.
  const TLegacyTranslation translation =
      TranslateLegacyOptions({{name, value, name + "=" + value}}, 0);
  for (const TPresetLine& line : translation.Lines) {
    // The translated lines are not limited by media type, so they reach every parameter set.
    if (!SetDefaultOption(line.Key, line.Value))
      ThrowRefused(line.Key, line.Value);
  }
}

void TOptionParser::SetTarget(const std::string& kind, const std::string& norm,
                              const std::string& defaultNorm) {
  enum TNorm { nmPal, nmNtsc, nmFilm };
  TNorm chosen;
  if (norm == "pal") {
    chosen = nmPal;
  } else if (norm == "ntsc") {
    chosen = nmNtsc;
  } else if (norm == "film") {
    chosen = nmFilm;
  } else {
    // Automatic needs "r": a zero denominator means no frame rate was given.
    if (state_.FrameRate.den == 0)
      throw FFmpegException("frame_rate is invalid.");
    // Rates are compared in thousandths: 25 fps gives 25000, 30000/1001 gives lrint(29970.03) =
    // 29970, and 24000/1001 gives 23976, which also counts as NTSC.
    const auto decide = [](long rate, TNorm& result) {
      if (rate == 25000) {
        result = nmPal;
        return true;
      }
      if (rate == 29970 || rate == 23976) {
        result = nmNtsc;
        return true;
      }
      return false;
    };
    // The task's own rate decides first; the inputs' video streams are asked only when it matches
    // no norm, and those with a zero denominator are skipped.
    bool decided = decide(std::lrint(av_q2d(state_.FrameRate) * 1000.0), chosen);
    for (const AVRational& rate : host_.InputVideoFrameRates()) {
      if (decided)
        break;
      if (rate.den != 0)
        decided = decide(std::lrint(static_cast<double>(rate.num) * 1000.0 / rate.den), chosen);
    }
    if (!decided) {
      // Any defaultNorm other than "film" or "ntsc" means PAL.
      chosen = defaultNorm == "film" ? nmFilm : defaultNorm == "ntsc" ? nmNtsc : nmPal;
    }
    if (state_.Verbose > 0) {
      FFLogger().LogFmt(&host_, llVerbose, "Assuming %s for target.",
                        chosen == nmPal ? "PAL" : "NTSC");
    }
  }

  // Film shares NTSC's picture sizes and GOP size; only its frame rate differs.
  const bool pal = chosen == nmPal;
  const char* frameRate = pal ? "25" : chosen == nmNtsc ? "30000/1001" : "24000/1001";
  const char* gopSize = pal ? "15" : "18";
  // An aspect given before the target is kept; otherwise the target's aspect is logged and set.
  const auto assumeAspect = [this](const char* aspect) {
    if (state_.FrameAspect != 0)
      return;
    FFLogger().LogFmt(&host_, llInfo, "Assuming %s for aspect ratio", aspect);
    SetOption("aspect", aspect);
  };

  // Each target sets its own fixed bit rates, buffer sizes and packet sizes; PAL picks the
  // 576-line or 288-line sizes, and NTSC and film the 480-line or 240-line ones.
  if (kind == "vcd") {
    SetOption("vcodec", "mpeg1video");
    SetOption("acodec", "mp2");
    SetOption("f", "vcd");
    SetOption("s", pal ? "352x288" : "352x240");
    SetOption("r", frameRate);
    ApplyTargetOption("g", gopSize);
    ApplyTargetOption("b", "1150000");
    ApplyTargetOption("maxrate", "1150000");
    ApplyTargetOption("minrate", "1150000");
    ApplyTargetOption("bufsize", "327680");
    ApplyTargetOption("ab", "224000");
    // VCD forces 44.1 kHz stereo whatever was asked.
    state_.AudioSampleRate = 44100;
    state_.AudioChannels = 2;
    ApplyTargetOption("packetsize", "2324");
    ApplyTargetOption("muxrate", "1411200");
    // The VCD standard's mux preload, so that the first packets meet its buffer model.
    state_.MuxPreload = 0.44f;
    assumeAspect("4:3");
  } else if (kind == "svcd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "mp2");
    SetOption("f", "svcd");
    SetOption("s", pal ? "480x576" : "480x480");
    SetOption("r", frameRate);
    ApplyTargetOption("g", gopSize);
    ApplyTargetOption("b", "2040000");
    ApplyTargetOption("maxrate", "2516000");
    ApplyTargetOption("minrate", "0");
    ApplyTargetOption("bufsize", "1835008");
    ApplyTargetOption("flags", "+scan_offset");
    ApplyTargetOption("ab", "224000");
    state_.AudioSampleRate = 44100;
    ApplyTargetOption("packetsize", "2324");
    // SVCD and DVD raise mono to stereo but keep any other channel count; VCD and DV force 2.
    if (state_.AudioChannels == 1)
      state_.AudioChannels = 2;
    assumeAspect("4:3");
  } else if (kind == "dvd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "ac3");
    SetOption("f", "dvd");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("r", frameRate);
    ApplyTargetOption("g", gopSize);
    ApplyTargetOption("b", "6000000");
    ApplyTargetOption("maxrate", "9000000");
    ApplyTargetOption("minrate", "0");
    ApplyTargetOption("bufsize", "1835008");
    ApplyTargetOption("packetsize", "2048");
    ApplyTargetOption("muxrate", "10080000");
    ApplyTargetOption("ab", "448000");
    state_.AudioSampleRate = 48000;
    if (state_.AudioChannels == 1)
      state_.AudioChannels = 2;
    assumeAspect("16:9");
  } else if (kind == "dv" || kind == "dv50") {
    SetOption("f", "dv");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("pix_fmt", kind == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    SetOption("r", frameRate);
    state_.AudioSampleRate = 48000;
    state_.AudioChannels = 2;
  } else {
    throw FFmpegException("Unknown target type");
  }
}
