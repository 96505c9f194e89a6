#include "media/engine/BuiltinPresets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/engine/DecimalText.h"
#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The built-in presets.
//
// Thirty-two libx264 presets share eight lines and differ in fifteen others; they are built from
// one row each below, in the line order the preset files of that generation used. The other
// eight are device and profile presets written out in full.

struct TX264Row {
  const char* Name;
  const char* Coder;
  const char* Flags;
  const char* Partitions;
  const char* MeMethod;
  const char* Subq;
  const char* MeRange;
  const char* ScThreshold;
  const char* BStrategy;
  const char* Bf;  // nullptr: line absent
  const char* Refs;
  const char* DirectPred;
  const char* Trellis;
  const char* Flags2;
  const char* Wpredp;
  const char* Cqp;
};

constexpr const char* kPartAll = "+parti8x8+parti4x4+partp8x8+partb8x8";
constexpr const char* kPartNone = "-parti8x8-parti4x4-partp8x8-partb8x8";
constexpr const char* kPartAll5 = "+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8";
constexpr const char* kPartLossless = "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8";
constexpr const char* kFirstPassFlags2 = "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip";
constexpr const char* kFastFirstPassFlags2 = "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree";

// clang-format off
constexpr TX264Row kX264Rows[] = {
  // name                       coder flags    partitions  me     subq  range sc    bstr  bf    refs  dpred trel  flags2 wpredp cqp
  {"libx264-default",           "1", "+loop", kPartAll,   "hex",  "7",  "16", "40", "1", "3",  "3",  "1", "1", "+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-fast",              "1", "+loop", kPartAll,   "hex",  "6",  "16", "40", "1", "3",  "2",  "1", "1", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-fast_firstpass",    "1", "+loop", kPartNone,  "dia",  "2",  "16", "40", "1", "3",  "1",  "1", "0", kFirstPassFlags2, "2", nullptr},
  {"libx264-faster",            "1", "+loop", kPartAll,   "hex",  "4",  "16", "40", "1", "3",  "2",  "1", "1", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip", "1", nullptr},
  {"libx264-faster_firstpass",  "1", "+loop", kPartNone,  "dia",  "2",  "16", "40", "1", "3",  "1",  "1", "0", kFirstPassFlags2, "1", nullptr},
  {"libx264-fastfirstpass",     "1", "+loop", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", "dia", "2", "16", "40", "1", "3", "1", "3", "0", "-bpyramid-wpred-mixed_refs-dct8x8+fastpskip", "2", nullptr},
  {"libx264-hq",                "1", "+loop", kPartAll,   "umh",  "8",  "16", "40", "2", "3",  "4",  "3", "1", "+wpred+mixed_refs+dct8x8+fastpskip", "2", nullptr},
  {"libx264-lossless_fast",     "0", "+loop", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", "hex", "3", "16", "40", "1", nullptr, nullptr, "1", nullptr, "+fastpskip", "0", "0"},
  {"libx264-lossless_max",      "1", "+loop", kPartLossless, "esa", "8", "16", "40", "1", nullptr, "16", "1", nullptr, "+mixed_refs+dct8x8+fastpskip", "2", "0"},
  {"libx264-lossless_medium",   "1", "+loop", "-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "hex", "5", "16", "40", "1", nullptr, nullptr, "1", nullptr, "+fastpskip", "2", "0"},
  {"libx264-lossless_slow",     "1", "+loop", kPartLossless, "umh", "6", "16", "40", "1", nullptr, "2", "1", nullptr, "+dct8x8+fastpskip", "2", "0"},
  {"libx264-lossless_slower",   "1", "+loop", kPartLossless, "umh", "8", "16", "40", "1", nullptr, "4", "1", nullptr, "+mixed_refs+dct8x8+fastpskip", "2", "0"},
  {"libx264-lossless_ultrafast", "0", "+loop", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", "dia", "0", "16", "40", "1", nullptr, nullptr, "1", nullptr, "+fastpskip", nullptr, "0"},
  {"libx264-max",               "1", "+loop", kPartAll5,  "tesa", "10", "24", "40", "2", "3",  "16", "3", "2", "+wpred+mixed_refs+dct8x8-fastpskip", "2", nullptr},
  {"libx264-medium",            "1", "+loop", kPartAll,   "hex",  "7",  "16", "40", "1", "3",  "3",  "1", "1", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-medium_firstpass",  "1", "+loop", kPartNone,  "dia",  "2",  "16", "40", "1", "3",  "1",  "1", "0", kFirstPassFlags2, "2", nullptr},
  {"libx264-normal",            "1", "+loop", kPartAll,   "hex",  "6",  "16", "40", "1", "3",  "2",  "3", "0", "+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-placebo",           "1", "+loop", kPartAll5,  "tesa", "10", "24", "40", "2", "16", "16", "3", "2", "+bpyramid+mixed_refs+wpred+dct8x8-fastpskip", "2", nullptr},
  {"libx264-placebo_firstpass", "1", "+loop", kPartAll5,  "tesa", "10", "24", "40", "2", "16", "16", "3", "2", "+bpyramid+mixed_refs+wpred+dct8x8-fastpskip", "2", nullptr},
  {"libx264-slow",              "1", "+loop", kPartAll,   "umh",  "8",  "16", "40", "2", "3",  "5",  "3", "1", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-slow_firstpass",    "1", "+loop", kPartNone,  "dia",  "2",  "16", "40", "2", "3",  "1",  "3", "0", kFirstPassFlags2, "2", nullptr},
  {"libx264-slower",            "1", "+loop", kPartAll5,  "umh",  "9",  "16", "40", "2", "3",  "8",  "3", "2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-slower_firstpass",  "1", "+loop", kPartNone,  "dia",  "2",  "16", "40", "2", "3",  "1",  "3", "0", kFirstPassFlags2, "2", nullptr},
  {"libx264-slowfirstpass",     "1", "+loop", kPartAll,   "hex",  "6",  "16", "40", "2", "3",  "1",  "3", "0", "+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-superfast",         "1", "+loop", "+parti8x8+parti4x4-partp8x8-partb8x8", "dia", "1", "16", "40", "1", "3", "1", "1", "0", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree", "0", nullptr},
  {"libx264-superfast_firstpass", "1", "+loop", kPartNone, "dia", "1",  "16", "40", "1", "3",  "1",  "1", "0", kFastFirstPassFlags2, "0", nullptr},
  {"libx264-ultrafast",         "0", "-loop", kPartNone,  "dia",  "0",  "16", "0",  "0", "0",  "1",  "1", "0", "-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree", "0", nullptr},
  {"libx264-ultrafast_firstpass", "0", "-loop", kPartNone, "dia", "0",  "16", "0",  "0", "0",  "1",  "1", "0", "-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree", "0", nullptr},
  {"libx264-veryfast",          "1", "+loop", kPartAll,   "hex",  "2",  "16", "40", "1", "3",  "1",  "1", "0", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree", "0", nullptr},
  {"libx264-veryfast_firstpass", "1", "+loop", kPartNone, "dia",  "2",  "16", "40", "1", "3",  "1",  "1", "0", kFastFirstPassFlags2, "0", nullptr},
  {"libx264-veryslow",          "1", "+loop", kPartAll5,  "umh",  "10", "24", "40", "2", "8",  "16", "3", "2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip", "2", nullptr},
  {"libx264-veryslow_firstpass", "1", "+loop", kPartNone, "dia",  "2",  "24", "40", "2", "8",  "1",  "3", "0", kFirstPassFlags2, "2", nullptr},
};
// clang-format on

std::string X264RowText(const TX264Row& row) {
  std::string text;
  const auto line = [&text](const char* key, const char* value) {
    if (value)
      text += std::string(key) + "=" + value + "\n";
  };
  line("coder", row.Coder);
  line("flags", row.Flags);
  line("cmp", "+chroma");
  line("partitions", row.Partitions);
  line("me_method", row.MeMethod);
  line("subq", row.Subq);
  line("me_range", row.MeRange);
  line("g", "250");
  line("keyint_min", "25");
  line("sc_threshold", row.ScThreshold);
  line("i_qfactor", "0.71");
  line("b_strategy", row.BStrategy);
  line("qcomp", "0.6");
  line("qmin", "10");
  line("qmax", "51");
  line("qdiff", "4");
  line("bf", row.Bf);
  line("refs", row.Refs);
  line("directpred", row.DirectPred);
  line("trellis", row.Trellis);
  line("flags2", row.Flags2);
  line("wpredp", row.Wpredp);
  line("cqp", row.Cqp);
  return text;
}

// The PSP preset and the device presets made from it.
std::string PspText(const char* coder, const char* partitions, bool withBf, const char* bitRate,
                    const char* maxRate) {
  std::string text = std::string("coder=") + coder +
                     "\nflags=+loop\nlevel=30\ncmp=+chroma\npartitions=" + partitions +
                     "\nme_method=umh\nsubq=7\nme_range=16\ng=250\nkeyint_min=25\n"
                     "sc_threshold=40\ni_qfactor=0.71\nb_strategy=1\nqcomp=0.6\nqmin=10\n"
                     "qmax=51\nqdiff=4\n";
  if (withBf)
    text += "bf=3\n";
  text += "refs=1\ndirectpred=1\ntrellis=2\n";
  if (bitRate)
    text += std::string("b=") + bitRate + "\n";
  text += std::string("maxrate=") + maxRate + "\nbufsize=4000000\nbt=256000\nsc_threshold=40\n";
  return text;
}

std::vector<std::pair<std::string, std::string>> MakeBuiltinPresets() {
  std::vector<std::pair<std::string, std::string>> presets;
  for (const TX264Row& row : kX264Rows)
    presets.emplace_back(row.Name, X264RowText(row));
  const char* psp = "+parti4x4+parti8x8+partp8x8+partb8x8";
  presets.emplace_back("libx264-baseline", "coder=0\nbf=0\nflags2=-wpred-dct8x8\nwpredp=0\n");
  presets.emplace_back("libx264-ipod320",
                       "coder=0\nbf=0\nflags2=-wpred-dct8x8\nlevel=13\nmaxrate=768000\n"
                       "bufsize=3000000\nwpredp=0\n");
  presets.emplace_back("libx264-ipod640",
                       "coder=0\nbf=0\nrefs=1\nflags2=-wpred-dct8x8\nlevel=30\nmaxrate=10000000\n"
                       "bufsize=10000000\nwpredp=0\n");
  presets.emplace_back("libx264-main", "flags2=-dct8x8\n");
  presets.emplace_back("libx264-psp", PspText("1", psp, true, "1250000", "1500000"));
  presets.emplace_back("libx264-ps3", PspText("1", psp, true, nullptr, "3500000"));
  presets.emplace_back("libx264-ipod",
                       PspText("0", "+parti4x4+parti8x8+partp8x8", false, "1000000", "1250000"));
  presets.emplace_back("libx264-mp4", PspText("1", psp, true, "1250000", "1500000"));
  return presets;
}

bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ---------------------------------------------------------------------------------------------
// Translation of the old option vocabulary.
//
// The presets and the target settings were written for a library generation whose shared codec
// option table held what each encoder wrapper read; today most of those settings are options of
// one encoder (libx264's private options), some under new names, and x264's own settings that
// have no option of their own go through "x264-params". Every row below gives an old name, or a
// piece of an old "flags", "flags2" or "partitions" value, and what means the same here:
//
//   old                               today                                       encoder
//   directpred=N                      direct-pred=N  (0 none, 1 spatial,          libx264
//                                                    2 temporal, 3 auto)
//   cqp=N                             qp=N           (constant quantiser)         libx264
//   wpredp=N                          weightp=N      (0 none, 1 simple, 2 smart)  libx264
//   me_method=dia|hex|umh|esa|tesa    motion-est=the same                         libx264
//   rc_lookahead, aq_mode,            rc-lookahead, aq-mode,                      libx264
//   aq_strength, complexityblur       aq-strength, cplxblur
//   nr=N                              noise_reduction=N                           libx264, mpeg
//   bt=N                              x264-params ratetol=N/b (b: the preset's    libx264
//                                     "b", else the video bit rate before it)
//   partitions=+parti8x8-partp4x4...  partitions=i8x8,...: the "+" pieces         libx264
//                                     (parti4x4 i4x4, parti8x8 i8x8, partp4x4
//                                     p4x4, partp8x8 p8x8, partb8x8 b8x8), or
//                                     "none". x264 reads this list for P and B
//                                     frames; its I-frame analysis has no option.
//   flags=±loop                       kept (h263 still reads it) and x264-params  libx264
//                                     no-deblock=0/1 (deblocking on/off)
//   flags=±scan_offset                scan_offset=1/0                             mpeg1/2 video
//   flags2=±dct8x8                    8x8dct=1/0                                  libx264
//   flags2=±wpred                     weightb=1/0  (weighted B prediction)        libx264
//   flags2=±mixed_refs                mixed-refs=1/0                              libx264
//   flags2=±fastpskip                 fast-pskip=1/0                              libx264
//   flags2=±bpyramid                  b-pyramid=normal/none                       libx264
//   flags2=±mbtree                    mbtree=1/0  (macroblock-tree rate control)  libx264
//   flags2=±aud, ±psy, ±ssim,         aud, psy, ssim, intra-refresh=1/0           libx264
//   ±intra_refresh
//   flags2=±brdo                      nothing: x264 folded B-frame RD refinement
//                                     into subme; dropped with a warning
//
// Pieces of "flags" and "flags2" not in the table stay in the line for the shared table. Names
// not in the table pass unchanged. x264-params pieces of one preset are merged into one line,
// applied after the preset's other lines.

struct TRename {
  const char* Old;
  const char* New;
  const char* const* Values;  // nullptr: any value; otherwise the values the rename is for
  bool X264;
};

constexpr const char* kX264MotionSearch[] = {"dia", "hex", "umh", "esa", "tesa", nullptr};

constexpr TRename kRenames[] = {
    {"directpred", "direct-pred", nullptr, true},
    {"cqp", "qp", nullptr, true},
    {"wpredp", "weightp", nullptr, true},
    {"me_method", "motion-est", kX264MotionSearch, true},
    {"rc_lookahead", "rc-lookahead", nullptr, true},
    {"aq_mode", "aq-mode", nullptr, true},
    {"aq_strength", "aq-strength", nullptr, true},
    {"complexityblur", "cplxblur", nullptr, true},
    {"nr", "noise_reduction", nullptr, false},
};

enum TPieceRoute { prOption, prX264Params, prKeepAndX264Params, prNone };

struct TFlagPiece {
  const char* Option;  // "flags" or "flags2"
  const char* Piece;
  TPieceRoute Route;
  const char* NewName;
  const char* OnValue;
  const char* OffValue;
  bool X264;  // marks the preset as written for the old libx264 wrapper
};

constexpr TFlagPiece kFlagPieces[] = {
    {"flags", "loop", prKeepAndX264Params, "no-deblock", "0", "1", false},
    {"flags", "scan_offset", prOption, "scan_offset", "1", "0", false},
    {"flags2", "dct8x8", prOption, "8x8dct", "1", "0", true},
    {"flags2", "wpred", prOption, "weightb", "1", "0", true},
    {"flags2", "mixed_refs", prOption, "mixed-refs", "1", "0", true},
    {"flags2", "fastpskip", prOption, "fast-pskip", "1", "0", true},
    {"flags2", "bpyramid", prOption, "b-pyramid", "normal", "none", true},
    {"flags2", "mbtree", prOption, "mbtree", "1", "0", true},
    {"flags2", "aud", prOption, "aud", "1", "0", true},
    {"flags2", "psy", prOption, "psy", "1", "0", true},
    {"flags2", "ssim", prOption, "ssim", "1", "0", true},
    {"flags2", "intra_refresh", prOption, "intra-refresh", "1", "0", true},
    {"flags2", "brdo", prNone, nullptr, nullptr, nullptr, true},
};

struct TPartition {
  const char* Old;
  const char* New;
};
constexpr TPartition kPartitions[] = {{"parti4x4", "i4x4"},
                                      {"parti8x8", "i8x8"},
                                      {"partp4x4", "p4x4"},
                                      {"partp8x8", "p8x8"},
                                      {"partb8x8", "b8x8"}};

struct TPiece {
  char Sign;  // '+', '-' or 0 when the value starts without one
  std::string Name;
};

// "+a-b+c" as signed pieces; nullopt when the value is not written that way (a number, or
// today's syntax such as "i8x8,p8x8").
std::optional<std::vector<TPiece>> SplitPieces(const std::string& value) {
  if (value.empty() || std::isdigit(static_cast<unsigned char>(value[0])))
    return std::nullopt;
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < value.size();) {
    TPiece piece{0, {}};
    if (value[i] == '+' || value[i] == '-')
      piece.Sign = value[i++];
    while (i < value.size() && value[i] != '+' && value[i] != '-') {
      const unsigned char c = static_cast<unsigned char>(value[i]);
      if (!std::isalnum(c) && c != '_')
        return std::nullopt;
      piece.Name += value[i++];
    }
    if (piece.Name.empty())
      return std::nullopt;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// A bit rate as the presets write it: digits with an optional k, M or G.
double ParseBitRate(const std::string& text) {
  std::string_view rest;
  double value = LeadingDecimal(text, &rest).value_or(0);
  const char unit = rest.empty() ? '\0' : rest.front();
  if (unit == 'k' || unit == 'K')
    value *= 1e3;
  if (unit == 'M')
    value *= 1e6;
  if (unit == 'G')
    value *= 1e9;
  return value;
}

std::string FormatNumber(double value) {
  return GeneralDecimal(value);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& BuiltinPresets() {
  static const std::vector<std::pair<std::string, std::string>> presets = MakeBuiltinPresets();
  return presets;
}

std::optional<std::pair<std::string, std::string>> FindBuiltinPreset(const std::string& name) {
  for (const auto& preset : BuiltinPresets())
    if (SameTextNoCase(preset.first, name))
      return preset;
  return std::nullopt;
}

std::vector<TPresetLine> ParsePresetText(const std::string& presetName, const std::string& text) {
  std::vector<TPresetLine> lines;
  const std::string body = Trimmed(text);
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find_first_of("\r\n", start);
    if (end == std::string::npos)
      end = body.size();
    const std::string line = Trimmed(body.substr(start, end - start));
    start = end + 1;
    if (line.empty())
      continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : Trimmed(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : Trimmed(line.substr(eq + 1));
    if (key.empty() || value.empty())
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
    lines.push_back({key, value, line});
  }
  return lines;
}

TLegacyTranslation TranslateLegacyOptions(const std::vector<TPresetLine>& lines,
                                          int64_t videoBitRate) {
  TLegacyTranslation result;
  std::string x264Params;
  std::string x264Sources;
  const auto addX264Param = [&](const std::string& piece, const std::string& source) {
    x264Params += (x264Params.empty() ? "" : ":") + piece;
    if (x264Sources.find(source) == std::string::npos)
      x264Sources += (x264Sources.empty() ? "" : ", ") + source;
  };
  const auto addLine = [&result](const std::string& key, const std::string& value,
                                 const std::string& source) {
    result.Lines.push_back({key, value, source});
  };

  // The preset's own bit rate, for "bt".
  double bitRate = static_cast<double>(videoBitRate);
  for (const TPresetLine& line : lines)
    if (line.Key == "b")
      bitRate = ParseBitRate(line.Value);

  for (const TPresetLine& line : lines) {
    const auto rename = std::find_if(std::begin(kRenames), std::end(kRenames),
                                     [&](const TRename& r) { return line.Key == r.Old; });
    if (rename != std::end(kRenames)) {
      bool applies = !rename->Values;
      for (const char* const* v = rename->Values; v && *v && !applies; ++v)
        applies = line.Value == *v;
      if (applies) {
        addLine(rename->New, line.Value, line.Source);
        result.UsesLegacyX264 = result.UsesLegacyX264 || rename->X264;
        continue;
      }
    }

    if (line.Key == "bt") {
      if (bitRate <= 0) {
        result.Dropped.push_back("\"" + line.Source +
                                 "\": no bit rate to relate the tolerance to; dropped");
      } else {
        addX264Param("ratetol=" + FormatNumber(ParseBitRate(line.Value) / bitRate), line.Source);
        result.UsesLegacyX264 = true;
      }
      continue;
    }

    if (line.Key == "partitions") {
      const auto pieces = SplitPieces(line.Value);
      std::string list;
      bool known = pieces.has_value();
      for (const TPiece& piece : pieces.value_or(std::vector<TPiece>{})) {
        const auto part = std::find_if(std::begin(kPartitions), std::end(kPartitions),
                                       [&](const TPartition& p) { return piece.Name == p.Old; });
        if (part == std::end(kPartitions)) {
          known = false;
          break;
        }
        if (piece.Sign != '-')
          list += (list.empty() ? "" : ",") + std::string(part->New);
      }
      if (known) {
        addLine("partitions", list.empty() ? "none" : list, line.Source);
        result.UsesLegacyX264 = true;
        continue;
      }
    }

    if (line.Key == "flags" || line.Key == "flags2") {
      const auto pieces = SplitPieces(line.Value);
      if (pieces) {
        std::string rest;
        for (const TPiece& piece : *pieces) {
          const auto row = std::find_if(
              std::begin(kFlagPieces), std::end(kFlagPieces),
              [&](const TFlagPiece& p) { return line.Key == p.Option && piece.Name == p.Piece; });
          const auto keep = [&] {
            if (piece.Sign)
              rest += piece.Sign;
            else if (!rest.empty())
              rest += '+';
            rest += piece.Name;
          };
          if (row == std::end(kFlagPieces)) {
            keep();
            continue;
          }
          const bool on = piece.Sign != '-';
          result.UsesLegacyX264 = result.UsesLegacyX264 || row->X264;
          switch (row->Route) {
            case prOption:
              addLine(row->NewName, on ? row->OnValue : row->OffValue, line.Source);
              break;
            case prKeepAndX264Params:
              keep();
              addX264Param(std::string(row->NewName) + "=" + (on ? row->OnValue : row->OffValue),
                           line.Source);
              break;
            case prX264Params:
              addX264Param(std::string(row->NewName) + "=" + (on ? row->OnValue : row->OffValue),
                           line.Source);
              break;
            case prNone:
              result.Dropped.push_back("\"" + line.Source + "\": \"" + piece.Name +
                                       "\" has no counterpart in this library; dropped");
              break;
          }
        }
        if (!rest.empty())
          addLine(line.Key, rest, line.Source);
        continue;
      }
    }

    addLine(line.Key, line.Value, line.Source);
  }

  if (!x264Params.empty())
    addLine("x264-params", x264Params, x264Sources);
  return result;
}

const std::vector<TPresetLine>& LegacyX264Defaults() {
  // The old wrapper switched a feature on only when asked to; today's starts from x264's own
  // defaults, where these are on. B-frames and weighted P prediction were off by default too:
  // a preset without a "bf" or "wpredp" line (the iPod one) stays within the baseline profile.
  static const std::vector<TPresetLine> defaults = {
      {"8x8dct", "0", "old libx264 default"},  {"b-pyramid", "none", "old libx264 default"},
      {"weightb", "0", "old libx264 default"}, {"mixed-refs", "0", "old libx264 default"},
      {"weightp", "0", "old libx264 default"}, {"bf", "0", "old libx264 default"},
  };
  return defaults;
}
