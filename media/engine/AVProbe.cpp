/*
 * Implements the probe declared in AVProbe.h. LoadFile opens a file through the demuxer with a
 * Unicode I/O layer and runs the stream analysis, while AttachContext takes a context opened
 * elsewhere. Both end in ParseStreams, which caches the file size, the stream and program counts
 * and the first audio, video and subtitle indexes. CloseFile is the common reset: it runs before
 * every open and from the destructor, and leaves every cached counter at -1. Queries read the
 * current context and, on failure, return false, '', -1 or a reset record after SetLastErrMsg.
 * Cover pictures count as attachments everywhere, through KindOf.
 */
#include "media/engine/AVProbe.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include <QDateTime>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/ProbeText.h"

namespace {

// Message shared by every query made while no context is set; logged as a warning, not an error.
constexpr char kNotLoaded[] = "file not loaded.";

// Formats into a fixed 256-byte buffer, so longer results are cut at 255 characters; every caller
// formats short index or ratio texts.
std::string Printf(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Saturates instead of wrapping: a bit rate of 3,000,000,000 becomes 2147483647, and any negative
// value below INT32_MIN becomes INT32_MIN.
int32_t ToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A metadata entry's value ('' when absent). The match ignores case, as tag names differ in case
// between containers ("title" in MP4, "TITLE" in Matroska tags).
std::string Tag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(dict, key, nullptr, 0);
  return entry && entry->value ? entry->value : std::string();
}

bool HasTag(const AVDictionary* dict, const char* key) {
  return ff::av_dict_get(dict, key, nullptr, 0) != nullptr;
}

// Walks every entry in the dictionary's order: an empty key with AV_DICT_IGNORE_SUFFIX matches
// each key, and passing the previous entry moves on to the next. A null value becomes ''.
TMetadataEntries Entries(const AVDictionary* dict) {
  TMetadataEntries entries;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff::av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
    entries.emplace_back(entry->key, entry->value ? entry->value : "");
  return entries;
}

// Microseconds of a time in `timeBase`; the unset time when it is unknown or the time base
// cannot express it (the library answers a zero or negative divisor with the no-timestamp value).
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  // Example: 180000 in a 1/90000 time base gives 2,000,000 microseconds.
  if (value == AV_NOPTS_VALUE)
    return UnsetTime;
  return ff::av_rescale_q(value, timeBase, AVRational{1, AV_TIME_BASE});
}

// Seconds since 1970 of the container's creation time; 0 when it has none. Demuxers store it as
// an ISO 8601 text ("2009-02-13T23:31:30.000000Z"; local time when no zone is given).
int64_t CreationTime(const AVFormatContext* ctx) {
  const std::string text = Tag(ctx->metadata, "creation_time");
  if (text.empty())
    return 0;
  const QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
  return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

// The one-line description the codec library gives of a stream ("Video: h264 (High) ..."), made
// from a codec context filled from the stream's parameters. `decoderTimeBase` receives that
// context's time base.
std::string CodecDescription(const AVCodecParameters* par, AVRational& decoderTimeBase) {
  // Set before any early return, so a caller always sees num == 0 when the description could not
  // be built; AppendStreamLines relies on that to choose its fallback.
  decoderTimeBase = AVRational{0, 1};
  // No codec is given, so only the parameters are copied into the context; no decoder is opened
  // here and the codec lock is not needed.
  AVCodecContextPtr ctx(ff::avcodec_alloc_context3(nullptr));
  if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), par) < 0)
    return MediaTypeName(par->codec_type) + ": unknown";
  char text[256] = {};
  ff::avcodec_string(text, sizeof text, ctx.get(), 0);
  decoderTimeBase = ctx->time_base;
  return text;
}

// The kind a stream counts as: a cover picture is an attachment, not a video.
AVMediaType KindOf(const AVStream* stream) {
  return IsAttachedPicture(stream) ? AVMEDIA_TYPE_ATTACHMENT : stream->codecpar->codec_type;
}

}  // namespace

TCustomAVProbe::~TCustomAVProbe() {
  CloseFile();
}

void TCustomAVProbe::SetLastErrMsg(TLogLevel level, const std::string& text) {
  lastErrMsg_ = text;
  FFLogger().Log(this, level, text);
}

void TCustomAVProbe::CheckLibraries() const {
  const struct {
    TLibraryIndex Index;
    const char* Text;
  } required[] = {
      {libAVCodec, "LibAVCodec not loaded."},
      {libAVFormat, "LibAVFormat not loaded."},
      {libAVUtil, "LibAVUtil not loaded."},
      {libSWScale, "LibSwScale not loaded."},
  };
  // Checked in this order, and the first missing library decides the message, so with avcodec and
  // swscale both missing only "LibAVCodec not loaded." is raised.
  for (const auto& library : required)
    if (!FFLoader().LibLoaded(library.Index))
      throw FFmpegException(library.Text);
}

bool TCustomAVProbe::LoadFile(const QString& fileName, const std::string& formatName) {
  // Runs before CloseFile, so when a library is missing the exception leaves the previously open
  // file untouched.
  CheckLibraries();
  // From here on every failure leaves the probe closed, the unknown-format case included.
  CloseFile();

  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = ff::av_find_input_format(formatName.c_str());
    if (!format) {
      lastErrMsg_ = "Unknown input format: " + formatName;
      return false;
    }
  }

  // A failure here is logged, unlike the unknown-format and analysis failures, which only set
  // LastErrMsg.
  if (const std::string reason = NotAFileReason(fileName, format != nullptr); !reason.empty()) {
    SetLastErrMsg(llError, reason);
    return false;
  }
  AVFormatContext* opened = nullptr;
  UnicodeIOPtr io;
  // `io` receives the custom I/O layer that the context reads through; it must stay alive for as
  // long as `opened` does.
  const int result = OpenInputWithUnicode(ToLibFileName(fileName), format, nullptr, &opened, io);
  if (result < 0) {
    SetLastErrMsg(llError, ErrorText(fileName.toStdString(), result));
    CloseFile();
    return false;
  }
  // Ownership moves to the members only after a successful open; on the failure path above, the
  // local `io` is freed when the function returns.
  io_ = std::move(io);
  ownedContext_.reset(opened);
  formatContext_ = opened;
  ownsContext_ = true;

  int analysed;
  {
    // The analysis opens decoders, which must not happen concurrently with other codec opens.
    std::lock_guard lock(CodecLock());
    analysed = ff::avformat_find_stream_info(opened, nullptr);
  }
  // The context is already owned by the members at this point, so CloseFile frees it together with
  // its I/O layer.
  if (analysed < 0) {
    lastErrMsg_ = fileName.toStdString() + ": could not find codec parameters";
    CloseFile();
    return false;
  }

  // Fills the counters only after analysis, when the codec parameters of every stream are known.
  ParseStreams();
  // Stored last, because the CloseFile calls above clear it.
  inputFormatName_ = formatName;
  return true;
}

// The context is not owned: CloseFile only drops the pointer, and a null context leaves the probe
// closed with every counter at -1.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  formatContext_ = context;
  ownsContext_ = false;
  ParseStreams();
}

void TCustomAVProbe::CloseFile() {
  // With the libraries already unloaded (end of the process) the context cannot be freed by them.
  if (ownedContext_ && !ff::avformat_close_input)
    (void)ownedContext_.release();
  // The context is freed before its I/O layer, because the context still reads through it until it
  // is closed.
  ownedContext_.reset();
  if (io_ && !ff::avio_context_free)
    (void)io_.release();
  io_.reset();
  formatContext_ = nullptr;
  ownsContext_ = false;
  inputFormatName_.clear();
  // With formatContext_ now null, this only resets every counter to -1.
  ParseStreams();
}

void TCustomAVProbe::ParseStreams() {
  // Every counter goes to -1 first, so a null context leaves the "no file" state; with a context,
  // the counts then restart at 0.
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStreamIndex_ = firstVideoStreamIndex_ = firstSubtitleStreamIndex_ = -1;
  if (!formatContext_)
    return;

  // An input that cannot tell its size (no seeking, a stream) counts as size 0, as the demuxer
  // once reported it, rather than as the error code.
  const int64_t demuxerSize =
      formatContext_->pb ? std::max<int64_t>(ff::avio_size(formatContext_->pb), 0) : 0;
  // Example: a pipe whose avio_size is negative gives a demuxerSize of 0, so the size of the named
  // file on disk is tried, and 0 is kept when that lookup is negative.
  if (demuxerSize > 0) {
    fileSize_ = demuxerSize;
  } else {
    const int64_t onDisk = FileSizeOf(ContextFileName());
    fileSize_ = onDisk >= 0 ? onDisk : demuxerSize;
  }

  streamCount_ = ToInt32(formatContext_->nb_streams);
  programCount_ = ToInt32(formatContext_->nb_programs);
  // Post-increment tests the count before it grows, so the first stream of each kind records its
  // index. Data, attachment and cover-picture streams enter only streamCount_.
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (int i = 0; i < streamCount_; ++i) {
    switch (KindOf(formatContext_->streams[i])) {
      case AVMEDIA_TYPE_AUDIO:
        if (audioStreamCount_++ == 0)
          firstAudioStreamIndex_ = i;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (videoStreamCount_++ == 0)
          firstVideoStreamIndex_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0)
          firstSubtitleStreamIndex_ = i;
        break;
      default:
        break;
    }
  }
}

// The name comes back from the library's form through FromLibFileName, the counterpart of the
// ToLibFileName used by LoadFile.
QString TCustomAVProbe::ContextFileName() const {
  if (!formatContext_ || !formatContext_->url)
    return {};
  return FromLibFileName(formatContext_->url);
}

QString TCustomAVProbe::GetFileName() {
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return {};
  }
  return ContextFileName();
}

std::string TCustomAVProbe::GetFormatName() {
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return {};
  }
  // A context attached from elsewhere may have no input format, which yields ''.
  return formatContext_->iformat ? formatContext_->iformat->name : "";
}

bool TCustomAVProbe::IsStreamOfType(int index, AVMediaType type) {
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return false;
  }
  // streamCount_ comes from ParseStreams; it is never -1 here, because a context is set.
  if (index < 0 || index >= streamCount_) {
    SetLastErrMsg(llError, Printf("stream index #%d is invalid.", index));
    return false;
  }
  return KindOf(formatContext_->streams[index]) == type;
}

bool TCustomAVProbe::IsAudioStream(int index) {
  return IsStreamOfType(index, AVMEDIA_TYPE_AUDIO);
}

bool TCustomAVProbe::IsVideoStream(int index) {
  return IsStreamOfType(index, AVMEDIA_TYPE_VIDEO);
}

bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
  // Reset first so that the failure path hands back the documented reset record.
  info = TFileStreamInfo{};
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return false;
  }
  const AVFormatContext* ctx = formatContext_;
  // Container times are already in microseconds (AV_TIME_BASE); the no-timestamp value is mapped
  // to -1.
  info.StartTime = ctx->start_time == AV_NOPTS_VALUE ? -1 : ctx->start_time;
  info.Duration = ctx->duration == AV_NOPTS_VALUE ? -1 : ctx->duration;
  info.BitRate = ToInt32(ctx->bit_rate);
  info.Timestamp = CreationTime(ctx);
  // Today's demuxers keep year and track as tags only.
  info.Year = LeadingNumber(HasTag(ctx->metadata, "date") ? Tag(ctx->metadata, "date")
                                                          : Tag(ctx->metadata, "year"));
  // The "date" tag wins whenever it exists, even when its value is empty; "year" is only read when
  // there is no "date" entry.
  info.Track = LeadingNumber(Tag(ctx->metadata, "track"));
  info.Title = Tag(ctx->metadata, "title");
  info.Author = Tag(ctx->metadata, "author");
  info.Copyright = Tag(ctx->metadata, "copyright");
  info.Comment = Tag(ctx->metadata, "comment");
  info.Album = Tag(ctx->metadata, "album");
  info.Genre = Tag(ctx->metadata, "genre");
  return true;
}

// Only audio and video are served: any type other than audio takes the video index and the video
// messages.
int TCustomAVProbe::StreamIndexFor(int index, AVMediaType type) {
  const bool audio = type == AVMEDIA_TYPE_AUDIO;
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return -1;
  }
  // Example: index -1 in a file whose first audio stream is #2 becomes 2, and the checks below
  // then run on 2.
  if (index < 0) {
    index = audio ? firstAudioStreamIndex_ : firstVideoStreamIndex_;
    if (index < 0) {
      SetLastErrMsg(llError, audio ? "no audio stream." : "no video stream.");
      return -1;
    }
  }
  if (index >= streamCount_) {
    SetLastErrMsg(llError, Printf("stream index #%d is invalid.", index));
    return -1;
  }
  // Through KindOf, a cover picture is refused as video, so asking GetVideoStreamInfo for it by
  // index fails.
  if (KindOf(formatContext_->streams[index]) != type) {
    SetLastErrMsg(llError, Printf(audio ? "stream #%d is not audio stream."
                                        : "stream #%d is not video stream.",
                                  index));
    return -1;
  }
  return index;
}

// Takes a mutable stream because the time-base repair is written back: {1,0} becomes {1,1}, and
// {0,0} becomes {0,1}.
template <typename TRecord>
void TCustomAVProbe::FillCommon(AVStream* stream, TRecord& info) {
  // A zero denominator would make every rescale meaningless; the repair stays in the context.
  if (stream->time_base.den == 0)
    stream->time_base.den = stream->time_base.num != 0 ? stream->time_base.num : 1;
  const AVCodecParameters* par = stream->codecpar;

  info.Language = Tag(stream->metadata, "language");
  const AVCodec* decoder = ff::avcodec_find_decoder(par->codec_id);
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(par->codec_id);
  info.CodecName =
      CodecNameText({decoder ? decoder->name : nullptr, decoder ? decoder->long_name : nullptr,
                     par->codec_id, descriptor ? descriptor->name : nullptr, par->codec_tag});

  // The raw values are copied even when they are the no-timestamp value, while the microsecond
  // fields below keep their -1 unless a conversion succeeds.
  info.StartTime = stream->start_time;
  info.Duration = stream->duration;
  const int64_t startUS = ToMicroseconds(stream->start_time, stream->time_base);
  if (startUS != UnsetTime)
    info.StartTimeUS = startUS;
  const int64_t durationUS = ToMicroseconds(stream->duration, stream->time_base);
  if (durationUS != UnsetTime)
    info.DurationUS = durationUS;
  info.BitRate = ToInt32(par->bit_rate);
}

bool TCustomAVProbe::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  info = TAudioStreamInfo{};
  index = StreamIndexFor(index, AVMEDIA_TYPE_AUDIO);
  if (index < 0)
    return false;
  AVStream* stream = formatContext_->streams[index];
  FillCommon(stream, info);
  const AVCodecParameters* par = stream->codecpar;
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo{};
  index = StreamIndexFor(index, AVMEDIA_TYPE_VIDEO);
  if (index < 0)
    return false;
  AVStream* stream = formatContext_->streams[index];
  FillCommon(stream, info);
  const AVCodecParameters* par = stream->codecpar;
  // The size the picture is seen at: a picture stored turned is reported upright.
  const TPictureTurn turn = StreamPictureTurn(stream);
  // Example: a 1920x1080 picture stored with a 90-degree turn reports Width 1080 and Height 1920.
  info.Height = turn.SwapsSides() ? par->width : par->height;
  info.Width = turn.SwapsSides() ? par->height : par->width;
  // Computed from the stored sides: square pixels on 1920x1080 give 1.777...; a zero sample aspect
  // or a zero height give 0.
  info.DisplayAspect =
      par->sample_aspect_ratio.num == 0 || par->height == 0
          ? 0.0f
          : static_cast<float>(av_q2d(par->sample_aspect_ratio) * par->width / par->height);
  // The same turned picture has its aspect inverted, 1.777... becoming 0.5625, to match the
  // swapped Width and Height.
  if (turn.SwapsSides() && info.DisplayAspect > 0)
    info.DisplayAspect = 1.0f / info.DisplayAspect;
  info.Rotation = turn.Clockwise;
  info.Mirrored = turn.Mirrored;
  info.PixelFormat = par->format;
  info.FrameRateNum = stream->r_frame_rate.num;
  info.FrameRateDen = stream->r_frame_rate.den;
  return true;
}

void TCustomAVProbe::AppendStreamLines(std::vector<std::string>& lines, unsigned index) {
  const AVStream* stream = formatContext_->streams[index];
  const AVCodecParameters* par = stream->codecpar;

  // Builds one line such as "Stream #1[0x1e0](eng), 1/90000: Video: ..."; the id part appears only
  // for demuxers that set AVFMT_SHOW_IDS.
  std::string line = Printf("Stream #%d", static_cast<int>(index));
  if (formatContext_->iformat && (formatContext_->iformat->flags & AVFMT_SHOW_IDS))
    line += Printf("[0x%x]", stream->id);
  if (HasTag(stream->metadata, "language"))
    line += "(" + Tag(stream->metadata, "language") + ")";
  line += ", " + TimeBaseText(stream->time_base);

  AVRational decoderTimeBase;
  line += ": " + CodecDescription(par, decoderTimeBase);

  // The container's own pixel shape, when it disagrees with the one in the coded stream.
  const AVRational sar = stream->sample_aspect_ratio;
  if (sar.num != 0 && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
    // Example: 720x576 with a container PAR of 16:15 gives 11520:8640, which reduces to DAR 4:3;
    // numerator and denominator are limited to 1024*1024.
    int darNum = 0, darDen = 0;
    ff::av_reduce(&darNum, &darDen, int64_t{par->width} * sar.num, int64_t{par->height} * sar.den,
                  1024 * 1024);
    line += Printf(", PAR %d:%d DAR %d:%d", sar.num, sar.den, darNum, darDen);
  }

  if (IsAttachedPicture(stream))
    line += " (attached pic)";
  // The size after "to" is the upright one, with sides swapped when the turn requires it.
  const TPictureTurn turn = StreamPictureTurn(stream);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && !turn.None())
    line += ", " + turn.Text() +
            Printf(" to %dx%d", turn.SwapsSides() ? par->height : par->width,
                   turn.SwapsSides() ? par->width : par->height);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    line += RateText(stream->avg_frame_rate, "fps");
    line += RateText(stream->r_frame_rate, "tbr");
    line += RateText(av_inv_q(stream->time_base), "tbn");
    // Codec contexts no longer come with the decoder's time base. The decoders of H.264 and
    // MPEG-1/2 count in fields, so a codec time base of half a frame is what they would use.
    const AVRational frameRate = stream->r_frame_rate;
    // Example: r_frame_rate 25/1 gives a time base of 1/50, shown as "50 tbc". The INT_MAX / 2
    // bound keeps 2 * num from overflowing.
    if (decoderTimeBase.num == 0 && frameRate.num > 0 && frameRate.num <= INT_MAX / 2)
      decoderTimeBase = AVRational{frameRate.den, 2 * frameRate.num};
    line += RateText(av_inv_q(decoderTimeBase), "tbc");
  }

  const int64_t startUS = ToMicroseconds(stream->start_time, stream->time_base);
  if (startUS != UnsetTime)
    line += ", StartTime: " + SecondsText(startUS);
  // An unknown duration is printed as "N/A", while an unknown start time leaves out the StartTime
  // part.
  const int64_t durationUS = ToMicroseconds(stream->duration, stream->time_base);
  line +=
      ", Duration: " + (durationUS == UnsetTime ? std::string("N/A") : FormatDuration(durationUS));

  lines.push_back(line);
  // The stream's metadata follows its line, indented by two spaces.
  for (std::string& metadataLine : MetadataBlock("  ", Entries(stream->metadata)))
    lines.push_back(std::move(metadataLine));
}

std::string TCustomAVProbe::GetInfoText() {
  if (!formatContext_) {
    SetLastErrMsg(llWarning, kNotLoaded);
    return {};
  }
  const AVFormatContext* ctx = formatContext_;
  std::vector<std::string> lines;
  const auto append = [&lines](std::vector<std::string> more) {
    for (std::string& line : more)
      lines.push_back(std::move(line));
  };

  // Header lines come first, then the container metadata, then programs with their streams, then
  // streams that belong to no program.
  lines.push_back("File Name: " + ContextFileName().toStdString());
  const AVInputFormat* format = ctx->iformat;
  lines.push_back(std::string("Format Name: ") + (format && format->name ? format->name : ""));
  lines.push_back(std::string("Format Long Name: ") +
                  (format && format->long_name ? format->long_name : ""));
  lines.push_back("File Size: " + FileSizeText(fileSize_));
  // Container duration and start time are in microseconds; negative values count as unknown, just
  // like the no-timestamp value.
  lines.push_back("Duration: " + (ctx->duration == AV_NOPTS_VALUE || ctx->duration < 0
                                      ? std::string("N/A")
                                      : FormatDuration(ctx->duration)));
  if (ctx->start_time != AV_NOPTS_VALUE && ctx->start_time >= 0)
    lines.push_back("StartTime: " + SecondsText(ctx->start_time));
  // Integer division: 128000 b/s prints "128 kb/s", 999 prints "0 kb/s", and 0 or less prints
  // "N/A".
  lines.push_back(ctx->bit_rate < 1 ? std::string("Bit Rate: N/A")
                                    : Printf("Bit Rate: %lld kb/s",
                                             static_cast<long long>(ctx->bit_rate / 1000)));
  const int64_t creationTime = CreationTime(ctx);
  if (creationTime > 0)
    lines.push_back("Time Stamp: " + TimeStampText(creationTime, StandardTimeBias()));
  append(MetadataBlock("", Entries(ctx->metadata)));

  // Marks the streams printed under a program so that the final pass does not print them again. A
  // stream that belongs to two programs is printed under each of them.
  std::vector<bool> shown(ctx->nb_streams, false);
  for (unsigned p = 0; p < ctx->nb_programs; ++p) {
    const AVProgram* program = ctx->programs[p];
    // Today's transport stream demuxer names these entries "service_provider" and "service_name".
    const auto entry = [program](const char* name, const char* alternative) {
      if (HasTag(program->metadata, name))
        return Tag(program->metadata, name);
      if (HasTag(program->metadata, alternative))
        return Tag(program->metadata, alternative);
      return std::string("N/A");
    };
    lines.push_back(Printf("Program %d ", program->id) +
                    entry("provider_name", "service_provider") + "@" +
                    entry("name", "service_name"));
    append(MetadataBlock("  ", Entries(program->metadata)));
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const unsigned index = program->stream_index[k];
      // Program stream lists come from the demuxer; an index beyond the stream table is skipped
      // rather than read out of bounds.
      if (index >= ctx->nb_streams)
        continue;
      AppendStreamLines(lines, index);
      shown[index] = true;
    }
  }
  for (unsigned index = 0; index < ctx->nb_streams; ++index)
    if (!shown[index])
      AppendStreamLines(lines, index);

  // Lines are joined with CR LF separators and no trailing line break.
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += "\r\n";
    text += lines[i];
  }
  return text;
}
