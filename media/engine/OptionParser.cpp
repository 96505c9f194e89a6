/*
 * Turns option name and value pairs into option state for a transcoding task. SetOption first
 * looks the name up in a static table of handlers. Each handler parses its value with the helpers
 * above it, checks it, and then either writes into state_ or calls the TOptionHost to add streams
 * or hooks or to set the duration. Any other name goes to the option context, which holds the
 * library options, and after each such call the context's scaler flags are copied back into
 * state_.SwsFlags so the two agree. ResetOptions must run first, because it creates that context
 * and Context() throws until it exists.
 */
#include "media/engine/OptionParser.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>

#include "media/engine/DecimalText.h"
#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

namespace {

// Reads decimal integers and single separator characters from an option value.
class TValueReader {
 public:
  // The reader keeps a reference to the caller's text, not a copy, so the text must outlive it;
  // every caller here passes a string that lives for the whole parse.
  explicit TValueReader(const std::string& text) : text_(text) {}

  // An optionally signed run of decimal digits that fits in int64.
  bool Integer(int64_t& value) {
    // Scans from the cursor without moving it, so a failed read leaves pos_ where it was; for
    // example "+" or "-x" has no digits and returns false.
    size_t i = pos_;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-'))
      ++i;
    const size_t digits = i;
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
      ++i;
    if (i == digits)
      return false;
    // errno is cleared because strtoll only sets it on failure; a value past int64, such as
    // 9223372036854775808, gives ERANGE and is rejected instead of clamped.
    errno = 0;
    char* end = nullptr;
    // Only the scanned run goes to strtoll, so trailing text like ":1" cannot be read as part of
    // the number.
    const std::string part = text_.substr(pos_, i - pos_);
    const long long parsed = std::strtoll(part.c_str(), &end, 10);
    if (errno == ERANGE)
      return false;
    value = parsed;
    pos_ = i;
    return true;
  }
  // Any one character.
  bool Separator() {
    // The character itself is not checked, so "0:1", "0.1" and "0,1" all split the same way for
    // the map options.
    if (pos_ >= text_.size())
      return false;
    ++pos_;
    return true;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  std::string Rest() const { return text_.substr(pos_); }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

// Marked noreturn, so callers can use it where a value would otherwise have to be returned.
[[noreturn]] void ThrowInteger(const std::string& name, const std::string& value) {
  throw FFmpegException("Invalid integer value \"" + value + "\" for option \"" + name + "\"");
}

// The whole trimmed value must be one integer: " 42 " gives 42, while "42k" or an empty value
// throws with the untrimmed text in the message.
int64_t Int64Value(const std::string& name, const std::string& value) {
  const std::string text = Trimmed(value);
  TValueReader reader(text);
  int64_t result = 0;
  if (!reader.Integer(result) || !reader.AtEnd())
    ThrowInteger(name, value);
  return result;
}

// Parsing at 64 bits first means an out-of-range value such as 3000000000 is reported as invalid
// rather than wrapping.
int32_t IntValue(const std::string& name, const std::string& value) {
  const int64_t result = Int64Value(name, value);
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    ThrowInteger(name, value);
  return static_cast<int32_t>(result);
}

// Trims the value and hands it to ParseDecimal; any text it refuses raises an exception quoting
// the original value.
double DoubleValue(const std::string& name, const std::string& value) {
  const std::string text = Trimmed(value);
  const std::optional<double> result = ParseDecimal(text);
  if (!result)
    throw FFmpegException("Invalid number \"" + value + "\" for option \"" + name + "\"");
  return *result;
}

float FloatValue(const std::string& name, const std::string& value) {
  return static_cast<float>(DoubleValue(name, value));
}

// Every value but "0" (an empty one included) means yes.
bool BoolValue(const std::string& value) {
  // The value is compared untrimmed, so " 0" also counts as yes.
  return value != "0";
}

// The leading integer of a text, 0 when there is none (the aspect ratio's lenient reading).
int64_t LeadingInteger(const std::string& text) {
  // strtoll stops at the first non-digit, so "16x" reads as 16 and "abc" as 0.
  return std::strtoll(text.c_str(), nullptr, 10);
}

// "abcd" as a 32-bit tag, the first character in the low byte.
uint32_t FourCC(const std::string& value, const char* what) {
  // Example: "abcd" packs to 0x64636261. Any length other than four throws, with the tag kind
  // ("video", "audio" or "subtitle") in the message.
  if (value.size() != 4)
    throw FFmpegException(std::string(what) + " tag parameter must be 4 chars");
  return static_cast<uint32_t>(static_cast<unsigned char>(value[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(value[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(value[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(value[3])) << 24;
}

// Reads 64 comma-separated coefficients, each trimmed and in 0..65535. A short list, a non-integer
// or an out-of-range item throws with the failing index. The loop ends after the 64th item, so
// anything after it is not read.
std::array<uint16_t, 64> ParseMatrix(const std::string& value) {
  std::array<uint16_t, 64> matrix{};
  size_t pos = 0;
  for (int i = 0; i < 64; ++i) {
    const size_t comma = value.find(',', pos);
    const std::string item =
        Trimmed(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    TValueReader reader(item);
    int64_t coefficient = 0;
    const bool ok =
        reader.Integer(coefficient) && reader.AtEnd() && coefficient >= 0 && coefficient <= 65535;
    // A missing comma before the last coefficient means the list ran short: "1,2" fails at coeff
    // 1.
    if (!ok || (comma == std::string::npos && i < 63))
      throw FFmpegException(
          FormatText("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    matrix[i] = static_cast<uint16_t>(coefficient);
    if (comma == std::string::npos)
      break;
    pos = comma + 1;
  }
  return matrix;
}

// The folder of the running program, with a trailing "/".
std::string ProgramFolder() {
  // Finds the executable through the /proc/self/exe link; if the link cannot be read, "./" is used
  // instead.
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return "./";
  std::string folder = exe.parent_path().string();
  // The trailing slash lets a file name be appended directly, as the vstats handler does.
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

}  // namespace

// Only the host reference is stored, so the host must outlive the parser; no option context exists
// until ResetOptions runs.
TOptionParser::TOptionParser(TOptionHost& host) : host_(host) {}

TOptionContext& TOptionParser::Context() {
  // Only ResetOptions creates context_, so every path that reaches library options fails here
  // until it has run.
  if (!context_)
    throw FFmpegException("The option context was not created (libraries not loaded)");
  return *context_;
}

const TOptionContext& TOptionParser::Context() const {
  return const_cast<TOptionParser*>(this)->Context();
}

// The state is reset before the context is built so that the new context starts from the reset
// scaler flags; legacyX264DefaultsApplied_ also goes back to false.
void TOptionParser::ResetOptions() {
  state_.Reset();
  context_ = std::make_unique<TOptionContext>(state_.SwsFlags);
  legacyX264DefaultsApplied_ = false;
}

bool TOptionParser::SetDefaultOption(const std::string& name, const std::string& value,
                                     AVMediaType only) {
  // Applying a default may change the scaler flags inside the context, so they are copied back
  // into state_ afterwards, as in SetOption.
  const bool applied = Context().SetDefaultOption(name, value, only);
  state_.SwsFlags = Context().SwsFlags();
  return applied;
}

void TOptionParser::ThrowRefused(const std::string& name, const std::string& value) const {
  // The name and value are trimmed only for the message.
  throw FFmpegException("Invalid value \"" + Trimmed(value) + "\" for option \"" + Trimmed(name) +
                        "\"");
}

int64_t TOptionParser::ParseTime(const std::string& optionName, const std::string& text,
                                 bool isDuration) const {
  int64_t microseconds = 0;
  // With the flag set to 1, av_parse_time reads a duration, so "90" and "00:01:30" both give
  // 90000000; with 0 it reads a date. A negative return means the text could not be parsed.
  if (ff::av_parse_time(&microseconds, text.c_str(), isDuration ? 1 : 0) < 0) {
    throw FFmpegException(FormatText("Invalid %s specification for %s: %s",
                                     isDuration ? "duration" : "date", optionName.c_str(),
                                     text.c_str()));
  }
  return microseconds;
}

// Answers without the parser's own context: a handler name counts first, and otherwise a throwaway
// TOptionContext built with scaler flags 0 is asked whether any library knows the name.
bool TOptionParser::IsOptionName(const std::string& name) {
  if (Handlers().contains(Trimmed(name)))
    return true;
  return TOptionContext(0).Knows(name);
}

// Handlers take priority over library options of the same name; for example "b" goes to the
// bitrate handler, which applies the value itself and then checks the result.
void TOptionParser::SetOption(const std::string& name, const std::string& value) {
  const auto& handlers = Handlers();
  const auto handler = handlers.find(name);
  if (handler != handlers.end()) {
    handler->second(*this, name, value);
    return;
  }
  // Anything else is a library option; a name no library knows has no effect.
  const TOptionContext::TResult result = Context().Apply(name, value);
  // The flags are synced before the refusal check, so state_ matches the context whatever the
  // result.
  state_.SwsFlags = Context().SwsFlags();
  if (result == TOptionContext::TResult::Refused)
    ThrowRefused(name, value);
}

// Builds the name-to-handler table once, on first use, and returns the same map afterwards;
// function-local static initialisation runs a single time even across threads. Each handler gets
// the parser, the option name as given and its raw value. Several names share one handler and tell
// each other apart by the name.
const std::unordered_map<std::string, TOptionParser::THandler>& TOptionParser::Handlers() {
  using P = TOptionParser;
  using S = const std::string&;
  // Help, listing and input-selection names are accepted but only logged, so they never fall
  // through to the library options.
  static const THandler doNothing = [](P& p, S name, S) {
    FFLogger().Log(&p.host_, llInfo, "Do nothing: option - " + name);
  };
  static const THandler codecName = [](P& p, S name, S value) {
    // The first letter picks the media type: "vcodec" is video, "acodec" is audio, and anything
    // else ("scodec") is subtitle.
    p.SetCodecName(name[0] == 'v'   ? AVMEDIA_TYPE_VIDEO
                   : name[0] == 'a' ? AVMEDIA_TYPE_AUDIO
                                    : AVMEDIA_TYPE_SUBTITLE,
                   value);
  };
  static const THandler crop = [](P& p, S name, S value) { p.SetCrop(name, value); };
  // The old padding options are always refused, with a pointer to the pad video filter.
  static const THandler pad = [](P&, S, S) { throw FFmpegException("Please use vfilters=pad"); };
  static const THandler bitRate = [](P& p, S name, S value) {
    // The library applies the value first. Refused throws, and any other result except Applied
    // ends the handler without a check.
    const TOptionContext::TResult result = p.Context().Apply(name, value);
    if (result == TOptionContext::TResult::Refused)
      p.ThrowRefused(name, value);
    if (result != TOptionContext::TResult::Applied)
      return;
    // "ab" reads back from the audio codec settings, and "b" or "vb" from the video ones; the key
    // read is "b" in both cases.
    const AVCodecContext* set =
        p.Context().CodecSet(name == "ab" ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    int64_t bitRate = 0;
    ff::av_opt_get_int(const_cast<AVCodecContext*>(set), "b", 0, &bitRate);
    // The value read back is in bits per second, so "64000" passes while "64" is warned about as a
    // likely kilobit figure.
    if (bitRate < 1000) {
      FFLogger().Log(&p.host_, llWarning,
                     "WARNING: The bitrate parameter is set too low. It takes bits/s as "
                     "argument, not kbits/s");
    }
  };
  static const THandler newStream = [](P& p, S name, S) {
    // A new stream attaches to the most recent output, so an output file must be added before
    // -newvideo, -newaudio or -newsubtitle.
    if (!p.host_.HasOutput())
      throw FFmpegException("At least one output file must be specified");
    p.host_.AddStream(name == "newvideo"   ? AVMEDIA_TYPE_VIDEO
                      : name == "newaudio" ? AVMEDIA_TYPE_AUDIO
                                           : AVMEDIA_TYPE_SUBTITLE);
  };
  static const THandler bitstreamFilter = [](P& p, S name, S value) {
    // The same first-letter rule as for codec names: "vbsf" is video, "absf" is audio, and
    // anything else is subtitle.
    p.AddBitstreamFilter(name[0] == 'v'   ? AVMEDIA_TYPE_VIDEO
                         : name[0] == 'a' ? AVMEDIA_TYPE_AUDIO
                                          : AVMEDIA_TYPE_SUBTITLE,
                         value);
  };
  static const THandler preset = [](P& p, S name, S value) { p.SetPreset(name, value); };

  static const std::unordered_map<std::string, THandler> handlers = {
      {"L", doNothing},
      {"h", doNothing},
      {"version", doNothing},
      {"formats", doNothing},
      {"codecs", doNothing},
      {"bsfs", doNothing},
      {"protocols", doNothing},
      {"filters", doNothing},
      {"i", doNothing},
      {"y", doNothing},
      {"benchmark", doNothing},
      {"loglevel", [](P&, S, S value) { FFLogger().SetLogLevelByName(value); }},
      {"f",
       [](P& p, S, S value) {
         // pgmyuv is mapped to the image2 format, and PgmyuvHack records that pgmyuv was the name
         // asked for.
         if (value == "pgmyuv") {
           p.state_.FileFormat = "image2";
           p.state_.PgmyuvHack = true;
           FFLogger().Log(&p.host_, llWarning, "pgmyuv format is deprecated, use image2");
         } else {
           p.state_.FileFormat = value;
         }
       }},
      {"map",
       [](P& p, S name, S value) {
         // The limit is checked before parsing, so a full list rejects even a well-formed value.
         if (p.state_.StreamMaps.size() >= MaxStreamMaps)
           throw FFmpegException(FormatText("Too many stream maps: at most %d", MaxStreamMaps));
         TValueReader reader(value);
         int64_t file = 0, stream = 0, syncFile = 0, syncStream = 0;
         // Accepts "file:stream" or "file:stream:syncfile:syncstream". For example, "0:1" maps
         // stream 1 of input 0 and syncs it to itself, while "0:1:1:0" syncs it to stream 0 of
         // input 1.
         if (!reader.Integer(file) || !reader.Separator() || !reader.Integer(stream))
           ThrowInteger(name, value);
         if (reader.AtEnd()) {
           syncFile = file;
           syncStream = stream;
         } else if (!reader.Separator() || !reader.Integer(syncFile) || !reader.Separator() ||
                    !reader.Integer(syncStream) || !reader.AtEnd()) {
           ThrowInteger(name, value);
         }
         // The values are parsed as int64 and range-checked before they are narrowed to the int32
         // fields.
         const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
         if (!fits(file) || !fits(stream) || !fits(syncFile) || !fits(syncStream))
           ThrowInteger(name, value);
         p.state_.StreamMaps.push_back({static_cast<int32_t>(file), static_cast<int32_t>(stream),
                                        static_cast<int32_t>(syncFile),
                                        static_cast<int32_t>(syncStream)});
       }},
      {"map_meta_data",
       [](P& p, S name, S value) {
         if (p.state_.MetaDataMaps.size() >= MaxMetaDataMaps)
           throw FFmpegException(FormatText("Too many metadata maps: at most %d", MaxMetaDataMaps));
         TValueReader reader(value);
         int64_t out = 0, in = 0;
         // Requires exactly "out:in" with both numbers in int32 range; "0:1" records output 0 with
         // input 1.
         if (!reader.Integer(out) || !reader.Separator() || !reader.Integer(in) ||
             !reader.AtEnd() || out < INT32_MIN || out > INT32_MAX || in < INT32_MIN ||
             in > INT32_MAX)
           ThrowInteger(name, value);
         p.state_.MetaDataMaps.push_back({static_cast<int32_t>(out), static_cast<int32_t>(in)});
       }},
      {"t",
       [](P& p, S name, S value) {
         // Stored in microseconds and also passed to the host as the expected total; for example
         // "30" gives 30000000.
         p.state_.RecordingTime = p.ParseTime(name, value, true);
         p.host_.SetTotalDuration(p.state_.RecordingTime);
       }},
      {"fs", [](P& p, S name, S value) { p.state_.LimitFileSize = Int64Value(name, value); }},
      {"ss", [](P& p, S name, S value) { p.state_.StartTime = p.ParseTime(name, value, true); }},
      {"itsoffset",
       [](P& p, S name, S value) { p.state_.InputTsOffset = p.ParseTime(name, value, true); }},
      {"itsscale",
       [](P& p, S name, S value) {
         // The value is "stream:scale", such as "1:0.5"; the scale is everything after the single
         // separator character.
         TValueReader reader(value);
         int64_t stream = 0;
         if (!reader.Integer(stream) || !reader.Separator()) ThrowInteger(name, value);
         const double scale = DoubleValue(name, reader.Rest());
         // The upper bound is checked before the negative case, and each has its own message.
         if (stream >= MaxStreams)
           throw FFmpegException(FormatText("stream index over MAX_STREAMS(%d)", MaxStreams));
         if (stream < 0) ThrowInteger(name, value);
         // The file index is the number of inputs opened so far, so the scale applies to the input
         // opened next, not to one already open.
         const int file = p.host_.InputCount();
         if (file < 0 || file >= MaxFiles)
           throw FFmpegException(FormatText("input file index over MAX_FILES(%d)", MaxFiles));
         p.state_.InputTsScale[file][stream] = scale;
       }},
      {"timestamp",
       [](P& p, S name, S value) {
         // ParseTime returns microseconds for a date; dividing by 1000000 and rounding to the
         // nearest value keeps whole seconds, so 1400000 µs becomes 1.
         p.state_.RecTimestamp = static_cast<int64_t>(
             std::nearbyint(static_cast<double>(p.ParseTime(name, value, false)) / 1000000.0));
       }},
      {"metadata",
       [](P& p, S, S value) {
         // Splits at the first '=', so "title=a=b" stores the key "title" with the value "a=b"; a
         // value without '=' throws.
         const size_t eq = value.find('=');
         if (eq == std::string::npos) throw FFmpegException("Missing =");
         p.state_.Metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
       }},
      {"dframes",
       [](P& p, S name, S value) { p.state_.MaxFrames[mfData] = IntValue(name, value); }},
      {"timelimit",
       [](P& p, S, S) {
         // The option is accepted but only logs a warning; no limit is stored.
         FFLogger().Log(&p.host_, llWarning, "Warning: -timelimit not implemented on Windows");
       }},
      {"dump", [](P& p, S, S value) { p.state_.DumpPackets = BoolValue(value); }},
      {"hex", [](P& p, S, S value) { p.state_.HexDump = BoolValue(value); }},
      {"re", [](P& p, S, S value) { p.state_.RateEmulation = BoolValue(value); }},
      {"loop_input", [](P& p, S, S value) { p.state_.LoopInput = BoolValue(value); }},
      {"loop_output",
       [](P& p, S name, S value) { p.state_.LoopOutput = IntValue(name, value); }},
      {"v", [](P& p, S name, S value) { p.state_.Verbose = IntValue(name, value); }},
      {"target",
       [](P& p, S, S value) {
         // "pal-dvd" passes "dvd" with the norm "pal"; a value without one of the three prefixes,
         // such as "dvd", passes unchanged with the norm "auto".
         for (const char* norm : {"pal", "ntsc", "film"}) {
           const std::string prefix = std::string(norm) + "-";
           if (value.compare(0, prefix.size(), prefix) == 0) {
             p.SetTarget(value.substr(prefix.size()), norm, "ntsc");
             return;
           }
         }
         p.SetTarget(value, "auto", "ntsc");
       }},
      {"threads",
       [](P& p, S name, S value) {
         // 0 (or "auto") lets each codec pick its threads from the machine's cores.
         const int32_t count = Trimmed(value) == "auto" ? 0 : IntValue(name, value);
         // A negative count is refused, while 0 stays as the automatic choice.
         if (count < 0)
           p.ThrowRefused(name, value);
         p.state_.ThreadCount = count;
       }},
      {"vsync", [](P& p, S name, S value) { p.state_.VideoSync = IntValue(name, value); }},
      {"async", [](P& p, S name, S value) { p.state_.AudioSync = IntValue(name, value); }},
      {"adrift_threshold",
       [](P& p, S name, S value) { p.state_.AudioDriftThreshold = FloatValue(name, value); }},
      {"dts_delta_threshold",
       [](P& p, S name, S value) { p.state_.DtsDeltaThreshold = FloatValue(name, value); }},
      {"vglobal",
       [](P& p, S name, S value) { p.state_.VideoGlobalHeader = IntValue(name, value); }},
      {"copyinkf",
       [](P& p, S name, S value) { p.state_.CopyInitialNonKeyframes = IntValue(name, value); }},
      {"programid",
       [](P& p, S name, S value) { p.state_.ProgramId = IntValue(name, value); }},
      {"copyts", [](P& p, S, S) { p.state_.CopyTs = true; }},
      {"xerror", [](P& p, S, S) { p.state_.ExitOnError = true; }},
      {"shortest", [](P& p, S, S value) { p.state_.Shortest = BoolValue(value); }},
      {"b", bitRate},
      {"vb", bitRate},
      {"ab", bitRate},
      {"vframes",
       [](P& p, S name, S value) { p.state_.MaxFrames[mfVideo] = IntValue(name, value); }},
      {"aframes",
       [](P& p, S name, S value) { p.state_.MaxFrames[mfAudio] = IntValue(name, value); }},
      {"r",
       [](P& p, S, S value) {
         AVRational rate{0, 0};
         // av_parse_video_rate takes a fraction such as "30000/1001", a plain number or an
         // abbreviation such as "ntsc"; the stored rate changes only on success.
         if (ff::av_parse_video_rate(&rate, value.c_str()) < 0)
           throw FFmpegException("Incorrect frame rate");
         p.state_.FrameRate = rate;
       }},
      {"s",
       [](P& p, S, S value) {
         int width = 0, height = 0;
         // Accepts "640x480" or a size abbreviation; width and height are stored together only on
         // success. The crop options later check against these sizes and shrink them.
         if (ff::av_parse_video_size(&width, &height, value.c_str()) < 0)
           throw FFmpegException("Incorrect frame size");
         p.state_.FrameWidth = width;
         p.state_.FrameHeight = height;
       }},
      {"aspect",
       [](P& p, S, S value) {
         double aspect = 0;
         // A "w:h" value is read with lenient integers, so "16:9" gives about 1.778; a zero or
         // negative height leaves the ratio at 0, which is then rejected. Without a colon the
         // leading decimal is used, such as "1.85".
         const size_t colon = value.find(':');
         if (colon != std::string::npos) {
           const int64_t x = LeadingInteger(value.substr(0, colon));
           const int64_t y = LeadingInteger(value.substr(colon + 1));
           if (y > 0) aspect = static_cast<double>(x) / static_cast<double>(y);
         } else {
           aspect = LeadingDecimal(value).value_or(0);
         }
         // A negative or endless ratio would reach the muxer as a broken sample aspect.
         if (!(aspect > 0) || !std::isfinite(aspect))
           throw FFmpegException("Incorrect aspect ratio specification.");
         p.state_.FrameAspect = static_cast<float>(aspect);
       }},
      {"pix_fmt",
       [](P& p, S, S value) {
         // "list" logs the known pixel formats and leaves the current one unchanged.
         if (value == "list") {
           p.LogPixelFormats();
           return;
         }
         // An unknown name comes back as AV_PIX_FMT_NONE and is refused.
         const AVPixelFormat format = ff::av_get_pix_fmt(value.c_str());
         if (format == AV_PIX_FMT_NONE)
           throw FFmpegException("Unknown pixel format requested: " + value);
         p.state_.FramePixFmt = format;
       }},
      {"croptop", crop},
      {"cropbottom", crop},
      {"cropleft", crop},
      {"cropright", crop},
      {"padtop", pad},
      {"padbottom", pad},
      {"padleft", pad},
      {"padright", pad},
      {"padcolor", pad},
      {"intra", [](P& p, S, S value) { p.state_.IntraOnly = BoolValue(value); }},
      {"vn", [](P& p, S, S value) { p.state_.VideoDisable = BoolValue(value); }},
      {"vdt", [](P& p, S name, S value) { p.state_.VideoDiscard = IntValue(name, value); }},
      {"qscale",
       [](P& p, S name, S value) {
         // Accepts values in (0, 255], such as 2.5; because the check is negated, NaN is rejected
         // too.
         const double q = DoubleValue(name, value);
         if (!(q > 0.0 && q <= 255.0)) throw FFmpegException("qscale must be > 0.0 and <= 255");
         p.state_.VideoQScale = static_cast<float>(q);
       }},
      {"rc_override", [](P& p, S, S value) { p.state_.RcOverride = value; }},
      {"vcodec", codecName},
      {"me_threshold",
       [](P& p, S name, S value) { p.state_.MeThreshold = IntValue(name, value); }},
      {"sameq", [](P& p, S, S value) { p.state_.SameQuality = BoolValue(value); }},
      {"pass",
       [](P& p, S name, S value) {
         // Only 1 or 2 are stored; any other integer throws.
         const int32_t pass = IntValue(name, value);
         if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
         p.state_.Pass = pass;
       }},
      {"passlogfile", [](P& p, S, S value) { p.state_.PassLogFile = value; }},
      {"deinterlace", [](P& p, S, S value) { p.state_.Deinterlace = BoolValue(value); }},
      {"autorotate", [](P& p, S, S value) { p.state_.AutoRotate = BoolValue(value); }},
      {"psnr", [](P& p, S, S value) { p.state_.DoPsnr = BoolValue(value); }},
      {"vstats",
       [](P& p, S, S) {
         // The name uses the local wall-clock time: at 14:05:09 it becomes "vstats_140509.log" in
         // the program's folder.
         const std::time_t now = std::time(nullptr);
         std::tm local{};
         localtime_r(&now, &local);
         const std::string time =
             FormatText("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
         p.state_.VstatsFileName =
             FormatText("%svstats_%s.log", ProgramFolder().c_str(), time.c_str());
       }},
      {"vstats_file", [](P& p, S, S value) { p.state_.VstatsFileName = value; }},
      {"vhook",
       [](P& p, S, S value) {
         // The host loads the hook first, and the argument line is recorded in state_ only when
         // that succeeds.
         if (!p.host_.AddVideoHook(value))
           throw FFmpegException("Failed to add video hook function: " + value);
         p.state_.VideoHooks.push_back(value);
         p.state_.UsingVhook = true;
       }},
      {"vfilters", [](P& p, S, S value) { p.state_.VideoFilters = value; }},
      {"vf", [](P& p, S, S value) { p.state_.VideoFilters = value; }},
      {"intra_matrix", [](P& p, S, S value) { p.state_.IntraMatrix = ParseMatrix(value); }},
      {"inter_matrix", [](P& p, S, S value) { p.state_.InterMatrix = ParseMatrix(value); }},
      {"top", [](P& p, S name, S value) { p.state_.TopFieldFirst = IntValue(name, value); }},
      {"dc", [](P& p, S name, S value) { p.state_.IntraDcPrecision = IntValue(name, value); }},
      {"vtag", [](P& p, S, S value) { p.state_.VideoCodecTag = FourCC(value, "video"); }},
      {"atag", [](P& p, S, S value) { p.state_.AudioCodecTag = FourCC(value, "audio"); }},
      {"stag", [](P& p, S, S value) { p.state_.SubtitleCodecTag = FourCC(value, "subtitle"); }},
      {"newvideo", newStream},
      {"newaudio", newStream},
      {"newsubtitle", newStream},
      {"vlang", [](P& p, S, S value) { p.state_.VideoLanguage = value; }},
      {"alang", [](P& p, S, S value) { p.state_.AudioLanguage = value; }},
      {"slang", [](P& p, S, S value) { p.state_.SubtitleLanguage = value; }},
      {"qphist", [](P& p, S, S value) { p.state_.QpHistogram = BoolValue(value); }},
      {"force_fps", [](P& p, S, S value) { p.state_.ForceFps = BoolValue(value); }},
      {"streamid",
       [](P& p, S name, S value) {
         // Requires "index:value" with text on both sides of the first colon; for example "0:33"
         // gives output stream 0 the id 33.
         const size_t colon = value.find(':');
         if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
           throw FFmpegException(FormatText(
               "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
               value.c_str(), name.c_str()));
         }
         const int32_t index = IntValue(name, value.substr(0, colon));
         const int32_t id = IntValue(name, value.substr(colon + 1));
         // Only the index is bounded, because it indexes StreamIdMap; the id is stored as parsed.
         if (index < 0 || index >= MaxStreams) {
           throw FFmpegException(FormatText(
               "Invalid value \"%s\" for option \"%s\": the stream index must be 0 to %d",
               value.c_str(), name.c_str(), MaxStreams - 1));
         }
         p.state_.StreamIdMap[index] = id;
       }},
      {"aq", [](P& p, S name, S value) { p.state_.AudioQScale = FloatValue(name, value); }},
      {"ar",
       [](P& p, S name, S value) {
         const int32_t rate = IntValue(name, value);
         // A zero or negative rate is ignored and the previous setting kept, rather than refused.
         if (rate > 0) p.state_.AudioSampleRate = rate;
       }},
      {"ac",
       [](P& p, S name, S value) {
         const int32_t channels = IntValue(name, value);
         // As with the rate, a zero or negative channel count leaves the previous value in place.
         if (channels > 0) p.state_.AudioChannels = channels;
       }},
      {"an", [](P& p, S, S value) { p.state_.AudioDisable = BoolValue(value); }},
      {"sn", [](P& p, S, S value) { p.state_.SubtitleDisable = BoolValue(value); }},
      {"acodec", codecName},
      {"scodec", codecName},
      {"vol", [](P& p, S name, S value) { p.state_.AudioVolume = IntValue(name, value); }},
      {"sample_fmt",
       [](P& p, S, S value) {
         // "list" logs the sample formats and leaves the setting unchanged.
         if (value == "list") {
           p.LogSampleFormats();
           return;
         }
         p.state_.SampleFmt = ff::av_get_sample_fmt(value.c_str());
       }},
      {"vc", [](P& p, S name, S value) { p.state_.VideoChannel = IntValue(name, value); }},
      {"tvstd", [](P& p, S, S value) { p.state_.VideoStandard = value; }},
      {"isync", [](P& p, S, S value) { p.state_.InputSync = BoolValue(value); }},
      {"muxdelay",
       [](P& p, S name, S value) { p.state_.MuxMaxDelay = FloatValue(name, value); }},
      {"muxpreload",
       [](P& p, S name, S value) { p.state_.MuxPreload = FloatValue(name, value); }},
      {"absf", bitstreamFilter},
      {"vbsf", bitstreamFilter},
      {"sbsf", bitstreamFilter},
      {"apre", preset},
      {"vpre", preset},
      {"spre", preset},
      {"fpre", preset},
  };
  return handlers;
}

void TOptionParser::SetCodecName(AVMediaType type, const std::string& value) {
  // "copy" sets the stream-copy flag only: a name given later does not clear it.
  const bool copy = value == "copy";
  // The default case covers subtitles and any other media type passed in.
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      if (copy)
        state_.VideoStreamCopy = true;
      else
        state_.VideoCodecName = value;
      break;
    case AVMEDIA_TYPE_AUDIO:
      if (copy)
        state_.AudioStreamCopy = true;
      else
        state_.AudioCodecName = value;
      break;
    default:
      if (copy)
        state_.SubtitleStreamCopy = true;
      else
        state_.SubtitleCodecName = value;
      break;
  }
}

void TOptionParser::SetCrop(const std::string& name, const std::string& value) {
  // Zero or negative bands are ignored without a warning.
  const int32_t band = IntValue(name, value);
  if (band <= 0)
    return;
  static constexpr const char* kVertical =
      "Vertical crop dimensions are outside the range of the original image.\n"
      "Remember to crop first and scale second.";
  static constexpr const char* kHorizontal =
      "Horizontal crop dimensions are outside the range of the original image.\n"
      "Remember to crop first and scale second.";
  const bool vertical = name == "croptop" || name == "cropbottom";
  // This is a reference into state_, so the subtraction at the end shrinks the stored frame size
  // itself; -s must come before the crop options.
  int32_t& size = vertical ? state_.FrameHeight : state_.FrameWidth;
  // The band must be smaller than the current size. With a height of 480, "croptop 16" leaves 464,
  // and a later "cropbottom 464" then throws. With a size of 0, any positive band throws.
  if (band >= size)
    throw FFmpegException(vertical ? kVertical : kHorizontal);
  const char* side;
  if (name == "croptop") {
    state_.CropTop = band;
    side = "CropTop";
  } else if (name == "cropbottom") {
    state_.CropBottom = band;
    side = "CropBottom";
  } else if (name == "cropleft") {
    state_.CropLeft = band;
    side = "CropLeft";
  } else {
    state_.CropRight = band;
    side = "CropRight";
  }
  size -= band;
  FFLogger().LogFmt(&host_, llWarning, "%s is deprecated in favor of the crop avfilter", side);
}

void TOptionParser::AddBitstreamFilter(AVMediaType type, const std::string& value) {
  // Splits "name=args" at the first '='; a value with no '=' gets empty arguments.
  const size_t eq = value.find('=');
  if (eq == 0)
    return;  // "=..." names no filter
  TBitstreamFilterEntry entry;
  entry.Name = eq == std::string::npos ? value : value.substr(0, eq);
  entry.Args = eq == std::string::npos ? "" : value.substr(eq + 1);
  // The name must be a bitstream filter the library knows; otherwise nothing is added.
  if (!ff::av_bsf_get_by_name(entry.Name.c_str()))
    throw FFmpegException("Unknown bitstream filter " + entry.Name);
  // Entries are appended, so repeating the option builds a chain in command-line order.
  auto& chain = type == AVMEDIA_TYPE_VIDEO   ? state_.VideoBitstreamFilters
                : type == AVMEDIA_TYPE_AUDIO ? state_.AudioBitstreamFilters
                                             : state_.SubtitleBitstreamFilters;
  chain.push_back(std::move(entry));
}

void TOptionParser::LogPixelFormats() const {
  FFLogger().LogFmt(&host_, llInfo, "%-16s %10s %11s", "name", "components", "bits/pixel");
  // av_pix_fmt_desc_next(nullptr) returns the first descriptor and returns null after the last
  // one, which ends the loop.
  for (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_next(nullptr); desc;
       desc = ff::av_pix_fmt_desc_next(desc)) {
    FFLogger().LogFmt(&host_, llInfo, "%-16s %10d %11d", desc->name, desc->nb_components,
                      ff::av_get_bits_per_pixel(desc));
  }
}

void TOptionParser::LogSampleFormats() const {
  char line[128];
  // Given AV_SAMPLE_FMT_NONE, the library writes the header line instead of a format. Each later
  // call reuses the same buffer after its contents have been logged.
  FFLogger().Log(&host_, llInfo,
                 ff::av_get_sample_fmt_string(line, sizeof line, AV_SAMPLE_FMT_NONE));
  // Walks every format value from 0 up to one below AV_SAMPLE_FMT_NB.
  for (int format = 0; format < AV_SAMPLE_FMT_NB; ++format) {
    FFLogger().Log(
        &host_, llInfo,
        ff::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format)));
  }
}
