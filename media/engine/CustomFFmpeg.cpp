#include "media/engine/CustomFFmpeg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/H264Level.h"
#include "media/engine/PictureConverter.h"
#include "media/engine/PacketWriter.h"
#include "media/engine/Previewer.h"
#include "media/engine/ProgressReport.h"
#include "media/engine/UnicodeProtocol.h"
#include "media/engine/VideoHookChain.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Encoder names of the old library generation that this build lacks, and what does the same
// job here.
std::string ResolveLegacyEncoder(const std::string& name, int strictness) {
  if (name == "libfaac")
    return "aac";
  if (name == "libflac")
    return "flac";
  if (name == "vorbis" && strictness > FF_COMPLIANCE_EXPERIMENTAL)
    return "libvorbis";
  return name;
}

AVRational NearestAspect(double value) {
  AVRational q{0, 1};
  if (value > 0)
    ff::av_reduce(&q.num, &q.den, std::llround(value * 255 * 255), 255 * 255, 255);
  return q;
}

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether an output named `fileName` (given to the libraries as `libName`) could be created,
// without creating it: 0, or the error its creation would meet. Only local files are checked;
// other protocols are opened when the task runs.
int CheckWritable(const QString& fileName, const std::string& libName) {
  if (!IsUnicodeLibFileName(libName)) {
    const char* protocol = ff::avio_find_protocol_name(libName.c_str());
    if (!protocol || std::strcmp(protocol, "file") != 0)
      return 0;
  }
  const QByteArray path = QFile::encodeName(fileName);
  int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.constData());
    return 0;
  }
  if (errno != EEXIST)
    return AVERROR(errno);
  // An existing file is overwritten when the task runs; here it is only opened, not truncated.
  fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return AVERROR(errno);
  ::close(fd);
  return 0;
}

bool Contains(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == format)
      return true;
  return false;
}

// The "threads" option: 0 lets the library choose one thread per core. Frame threading where the
// codec has it, slice threading otherwise; codecs with neither stay on one thread.
void UseCodecThreads(AVCodecContext* codec, int count) {
  codec->thread_count = count;
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace

TCustomFFmpeg::TCustomFFmpeg() : parser_(*this) {
  Reset();
}

TCustomFFmpeg::~TCustomFFmpeg() {
  RequestBreak();
  Release();
}

void TCustomFFmpeg::ResetConfiguration() {
  Release();
  parser_.ResetOptions();
  joinMode_ = false;
  currentPart_ = 0;
  useFilters_ = false;
  totalDuration_ = -1;
  errMsg_.clear();
}

void TCustomFFmpeg::Reset() {
  ResetConfiguration();
  working_ = false;
  break_ = false;
  finished_ = false;
  terminated_ = false;
  exception_ = false;
  std::lock_guard<std::mutex> lock(textLock_);
  exceptionMsg_.clear();
  lastReportLine_.clear();
}

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  parser_.SetOption(name, value);
}

std::string TCustomFFmpeg::ExceptionMsg() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return exceptionMsg_;
}

std::string TCustomFFmpeg::LastReportLine() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return lastReportLine_;
}

std::vector<AVRational> TCustomFFmpeg::InputVideoFrameRates() const {
  std::vector<AVRational> rates;
  for (const auto& input : inputs_)
    for (unsigned i = 0; i < input->Context->nb_streams; ++i) {
      const AVStream* st = input->Context->streams[i];
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        rates.push_back(st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate);
    }
  return rates;
}

void TCustomFFmpeg::AddStream(AVMediaType type) {
  if (outputs_.empty())
    throw FFmpegException("At least one output file must be specified");
  AVFormatContext* muxer = outputs_.back()->Context.get();
  if (type == AVMEDIA_TYPE_VIDEO)
    NewVideoStream(muxer);
  else if (type == AVMEDIA_TYPE_AUDIO)
    NewAudioStream(muxer);
  else
    NewSubtitleStream(muxer);
}

bool TCustomFFmpeg::AddVideoHook(const std::string& arguments) {
  if (!videoHooks_)
    videoHooks_ = std::make_unique<TVideoHookChain>();
  return videoHooks_->Add(arguments);
}

bool TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder,
                              int strictness, const AVCodec*& codec) {
  codec = nullptr;
  if (name.empty())
    return true;
  const char* kind = encoder ? "encoder" : "decoder";
  const std::string resolved = encoder ? ResolveLegacyEncoder(name, strictness) : name;
  const AVCodec* found = encoder ? ff::avcodec_find_encoder_by_name(resolved.c_str())
                                 : ff::avcodec_find_decoder_by_name(resolved.c_str());
  if (!found) {
    errMsg_ = Format("Unknown %s '%s'", kind, name.c_str());
    return false;
  }
  if (found->type != type) {
    errMsg_ = Format("Invalid %s type '%s'", kind, name.c_str());
    return false;
  }
  if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    errMsg_ = Format(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if "
        "you want to use it.",
        kind, name.c_str());
    const AVCodec* other =
        encoder ? ff::avcodec_find_encoder(found->id) : ff::avcodec_find_decoder(found->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      errMsg_ += Format("\r\nOr use the non experimental %s '%s'.", kind, other->name);
    return false;
  }
  codec = found;
  return true;
}

void TCustomFFmpeg::ClearInputOptions() {
  TOptionState& st = State();
  st.VideoChannel = 0;
  st.VideoCodecName.reset();
  st.AudioCodecName.reset();
  st.SubtitleCodecName.reset();
  st.AutoRotate = true;
}

bool TCustomFFmpeg::SetInputFile(const QString& fileName) {
  TOptionState& st = State();
  auto abandon = [&](const std::string& message) {
    errMsg_ = message;
    ClearInputOptions();
    return false;
  };
  if (inputs_.size() >= static_cast<size_t>(MaxFiles))
    return abandon(Format("max input files %d reached", MaxFiles));

  const AVInputFormat* format = nullptr;
  if (!st.FileFormat.empty()) {
    format = ff::av_find_input_format(st.FileFormat.c_str());
    if (!format)
      return abandon(Format("Unknown input format: \"%s\"", st.FileFormat.c_str()));
    st.FileFormat.clear();
  }

  // Demuxer parameters: what a raw input cannot tell by itself.
  AVDictionary* raw = nullptr;
  ff::av_dict_set(&raw, "sample_rate", std::to_string(st.AudioSampleRate).c_str(), 0);
  ff::av_dict_set(&raw, "channels", std::to_string(st.AudioChannels).c_str(), 0);
  if (st.FrameRate.den && st.FrameRate.num)
    ff::av_dict_set(&raw, "framerate", Format("%d/%d", st.FrameRate.num, st.FrameRate.den).c_str(),
                    0);
  if (st.FrameWidth && st.FrameHeight)
    ff::av_dict_set(&raw, "video_size", Format("%dx%d", st.FrameWidth, st.FrameHeight).c_str(), 0);
  if (st.FramePixFmt != AV_PIX_FMT_NONE)
    ff::av_dict_set(&raw, "pixel_format",
                    ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(st.FramePixFmt)), 0);
  if (st.VideoChannel)
    ff::av_dict_set(&raw, "channel", std::to_string(st.VideoChannel).c_str(), 0);
  if (st.VideoStandard)
    ff::av_dict_set(&raw, "standard", st.VideoStandard->c_str(), 0);
  // Picture-sequence demuxers start over at the end of the sequence.
  if (st.LoopInput)
    ff::av_dict_set(&raw, "loop", "1", 0);
  AVDictionaryPtr options(raw);
  {
    // The demuxer options given by name: shared ones by value, private ones as pending pairs.
    AVFormatContextPtr scratch(ff::avformat_alloc_context());
    if (!scratch)
      return abandon("avformat_alloc_context failed");
    AVDictionary* dict = options.release();
    parser_.Context().CopyTo(scratch.get(), AV_OPT_FLAG_DECODING_PARAM, &dict);
    AVFormatContext* set = parser_.Context().FormatSet();
    for (const std::string& name : parser_.Context().Names()) {
      if (!ff::av_opt_find(set, name.c_str(), nullptr, AV_OPT_FLAG_DECODING_PARAM, 0))
        continue;
      uint8_t* value = nullptr;
      if (ff::av_opt_get(set, name.c_str(), 0, &value) >= 0 && value) {
        ff::av_dict_set(&dict, name.c_str(), reinterpret_cast<char*>(value), 0);
        ff::av_free(value);
      }
    }
    options.reset(dict);
  }

  auto input = std::make_unique<TInputFile>();
  input->FileName = fileName;
  const int strict = parser_.Context().CodecSet(AVMEDIA_TYPE_VIDEO)->strict_std_compliance;
  const AVCodec* videoDecoder = nullptr;
  const AVCodec* audioDecoder = nullptr;
  const AVCodec* subtitleDecoder = nullptr;
  if (!FindCodec(st.VideoCodecName.value_or(""), AVMEDIA_TYPE_VIDEO, false, strict, videoDecoder) ||
      !FindCodec(st.AudioCodecName.value_or(""), AVMEDIA_TYPE_AUDIO, false, strict, audioDecoder) ||
      !FindCodec(st.SubtitleCodecName.value_or(""), AVMEDIA_TYPE_SUBTITLE, false, strict,
                 subtitleDecoder))
    return abandon(errMsg_);
  if (st.PgmyuvHack)
    videoDecoder = ff::avcodec_find_decoder(AV_CODEC_ID_PGMYUV);

  const std::string libName = ToLibFileName(fileName);
  AVFormatContext* ctx = nullptr;
  AVDictionary* dict = options.release();
  const int opened = OpenInputWithUnicode(libName, format, &dict, &ctx, input->Io);
  options.reset(dict);
  if (opened < 0)
    return abandon(ErrorText(Utf8(fileName), opened));
  input->Context.reset(ctx);
  ctx->flags |= AVFMT_FLAG_NONBLOCK;

  if (st.ProgramId) {
    bool found = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
      ctx->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
      AVProgram* program = ctx->programs[p];
      if (program->id != st.ProgramId) {
        program->discard = AVDISCARD_ALL;
        continue;
      }
      found = true;
      for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
        ctx->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found)
      return abandon("Specified program id not found");
    st.ProgramId = 0;
  }

  {
    std::lock_guard<std::mutex> lock(CodecLock());
    const int analysed = ff::avformat_find_stream_info(ctx, nullptr);
    if (analysed < 0 && st.Verbose >= 0) {
      const std::string text =
          Format("%s: could not find codec parameters", Utf8(fileName).c_str());
      FFLogger().Log(this, llVerbose, text);
      return abandon(text);
    }
  }

  // The start is counted from the file's first moment. A negative start time only marks sound
  // that the decoder skips (an encoder's priming samples): players show the file from 0 on.
  int64_t timestamp = st.StartTime;
  if (ctx->start_time != AV_NOPTS_VALUE && ctx->start_time > 0)
    timestamp += ctx->start_time;
  const bool seeking = st.StartTime != 0;
  if (seeking) {
    if (ff::avformat_seek_file(ctx, -1, INT64_MIN, timestamp, timestamp, 0) < 0 && st.Verbose > 0)
      FFLogger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f",
                        Utf8(fileName).c_str(), timestamp / 1000000.0);
    st.StartTime = 0;
  }

  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* stream = ctx->streams[i];
    AVCodecParameters* par = stream->codecpar;
    const AVCodec* forced = nullptr;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        forced = videoDecoder;
        // Cover art is no video: it says nothing of the frame size or rate.
        if (IsAttachedPicture(stream))
          break;
        // A picture stored turned is treated as the upright picture it shows.
        const bool swap = st.AutoRotate && StreamPictureTurn(stream).SwapsSides();
        st.FrameHeight = swap ? par->width : par->height;
        st.FrameWidth = swap ? par->height : par->width;
        st.FramePixFmt = par->format < 0 ? 0 : par->format;
        st.FrameRate = stream->r_frame_rate;
        const AVRational codecRate = stream->avg_frame_rate;
        const AVRational realRate = stream->r_frame_rate;
        if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
            av_cmp_q(codecRate, realRate) != 0)
          FFLogger().LogFmt(this, llInfo,
                            "Seems stream %d codec frame rate differs from container frame rate: "
                            "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                            static_cast<int>(i), av_q2d(codecRate), codecRate.num, codecRate.den,
                            av_q2d(realRate), realRate.num, realRate.den);
        AVRational sar = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                         : par->sample_aspect_ratio;
        if (par->width && par->height) {
          st.FrameAspect =
              static_cast<float>((sar.num ? av_q2d(sar) : 1.0) * par->width / par->height);
          if (swap)
            st.FrameAspect = 1.0f / st.FrameAspect;
        } else
          st.FrameAspect = 4.0f / 3.0f;
        if (st.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (st.VideoDiscard)
          stream->discard = static_cast<AVDiscard>(st.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        forced = audioDecoder;
        st.ChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                               ? static_cast<int64_t>(par->ch_layout.u.mask)
                               : 0;
        st.AudioChannels = par->ch_layout.nb_channels;
        st.AudioSampleRate = par->sample_rate;
        st.SampleFmt = par->format;
        if (st.AudioDisable)
          stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        forced = subtitleDecoder;
        if (st.SubtitleDisable)
          stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        return abandon("invalid codec_type");
    }
    input->ForcedDecoders.push_back(forced);
  }

  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > totalDuration_)
    totalDuration_ = ctx->duration;
  input->TsOffset = st.InputTsOffset - (st.CopyTs ? 0 : timestamp);
  input->AutoRotate = st.AutoRotate;
  if (seeking)
    input->CutTime = timestamp + input->TsOffset;
  if (st.Verbose >= 0)
    ff::av_dump_format(ctx, static_cast<int>(inputs_.size()), libName.c_str(), 0);
  inputs_.push_back(std::move(input));
  ClearInputOptions();
  return true;
}

int TCustomFFmpeg::SetOutputFile(const QString& fileName, bool join) {
  TOptionState& st = State();
  if (joinMode_) {
    errMsg_ = "Cannot join more than one output file.";
    return -1;
  }
  if (outputs_.size() >= static_cast<size_t>(MaxFiles)) {
    errMsg_ = Format("max output files %d reached", MaxFiles);
    return -1;
  }
  // Never write over a file this task reads.
  const QString target = QFileInfo(fileName).absoluteFilePath();
  for (const auto& input : inputs_) {
    const QFileInfo source(input->FileName);
    if (source.exists() &&
        (source.absoluteFilePath() == target ||
         (QFileInfo::exists(fileName) &&
          source.canonicalFilePath() == QFileInfo(fileName).canonicalFilePath()))) {
      errMsg_ = Format("Output file '%s' is the same as an input file", Utf8(fileName).c_str());
      return -1;
    }
  }
  useFilters_ = !st.VideoFilters.empty();
  std::string libName = ToLibFileName(fileName);
  if (libName.size() > 1023)
    libName.resize(1023);

  const AVOutputFormat* format = nullptr;
  if (!st.FileFormat.empty()) {
    format = ff::av_guess_format(st.FileFormat.c_str(), nullptr, nullptr);
    if (!format) {
      errMsg_ = Format("Requested output format '%s' is not a suitable output format",
                       st.FileFormat.c_str());
      return -1;
    }
    st.FileFormat.clear();
  } else {
    // The extension decides; the unicode prefix does not hide it.
    format = ff::av_guess_format(nullptr, libName.c_str(), nullptr);
    if (!format) {
      errMsg_ = Format("Unable to find a suitable output format for '%s'", libName.c_str());
      return -1;
    }
  }
  AVFormatContext* raw = nullptr;
  if (ff::avformat_alloc_output_context2(&raw, format, nullptr, libName.c_str()) < 0 || !raw) {
    errMsg_ = "avformat_alloc_context failed";
    return -1;
  }
  auto output = std::make_unique<TOutputFile>();
  output->FileName = fileName;
  output->LibName = libName;
  output->Context.reset(raw);
  AVFormatContext* ctx = raw;
  outputs_.push_back(std::move(output));
  const size_t streamsBefore = outputStreams_.size();
  auto fail = [&](const std::string& message) {
    errMsg_ = message;
    outputStreams_.resize(streamsBefore);
    outputs_.pop_back();
    return -1;
  };

  // A muxer whose default picture codec is PNG (mp3, flac) means cover art, not video: such
  // a file gets a picture stream only when asked for.
  const bool defaultVideo =
      format->video_codec != AV_CODEC_ID_NONE && format->video_codec != AV_CODEC_ID_PNG;
  bool useVideo = defaultVideo || st.VideoStreamCopy || st.VideoCodecName.has_value();
  bool useAudio = format->audio_codec != AV_CODEC_ID_NONE || st.AudioStreamCopy ||
                  st.AudioCodecName.has_value();
  bool useSubtitle = format->subtitle_codec != AV_CODEC_ID_NONE || st.SubtitleStreamCopy ||
                     st.SubtitleCodecName.has_value();
  if (!inputs_.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    for (const auto& input : inputs_) {
      for (unsigned i = 0; i < input->Context->nb_streams; ++i) {
        switch (input->Context->streams[i]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            hasVideo = hasVideo || !IsAttachedPicture(input->Context->streams[i]);
            break;
          case AVMEDIA_TYPE_AUDIO:
            hasAudio = true;
            break;
          case AVMEDIA_TYPE_SUBTITLE:
            hasSubtitle = true;
            break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT:
          case AVMEDIA_TYPE_UNKNOWN:
            break;
          default:
            return fail("check_audio_video_sub_inputs fail: invalid codec_type of input file");
        }
      }
      if (join)
        break;
    }
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (st.AudioDisable)
    useAudio = false;
  if (st.VideoDisable)
    useVideo = false;
  if (st.SubtitleDisable)
    useSubtitle = false;

  struct TNewStream {
    bool Wanted;
    void (TCustomFFmpeg::*Add)(AVFormatContext*);
    const char* Step;
  };
  const TNewStream kinds[] = {
      {useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream"},
      {useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream"},
      {useSubtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream"}};
  for (const TNewStream& kind : kinds) {
    if (!kind.Wanted)
      continue;
    try {
      (this->*kind.Add)(ctx);
    } catch (const FFmpegException& e) {
      return fail(std::string(kind.Step) + " fail: " + e.what());
    }
  }
  // A song's cover goes along into an audio output; an output that names a video encoder is a
  // video format and gets the sound alone.
  if (!useVideo && !st.VideoCodecName.has_value() && !join && st.StreamMaps.empty()) {
    try {
      AddCoverStream(ctx);
    } catch (const FFmpegException& e) {
      return fail(std::string("new_video_stream fail: ") + e.what());
    }
  }

  if (st.RecTimestamp) {
    char text[64];
    const time_t seconds = static_cast<time_t>(st.RecTimestamp);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    ff::av_dict_set(&ctx->metadata, "creation_time", text, 0);
  }
  // Written from the last pair to the first so that the first pair given for a key wins.
  for (auto it = st.Metadata.rbegin(); it != st.Metadata.rend(); ++it)
    ff::av_dict_set(&ctx->metadata, it->first.c_str(), it->second.c_str(), 0);
  st.Metadata.clear();

  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(libName.c_str()))
    return fail(ErrorText(Utf8(fileName), AVERROR(EDOM)));
  if (!(format->flags & AVFMT_NOFILE)) {
    const int opened = createFiles_ ? OpenOutputWithUnicode(ctx, libName, outputs_.back()->Io)
                                    : CheckWritable(fileName, libName);
    if (opened < 0)
      return fail(ErrorText(Utf8(fileName), opened));
    outputs_.back()->Created = createFiles_;
  }

  ctx->max_delay = static_cast<int>(st.MuxMaxDelay * 1000000);
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  parser_.Context().CopyTo(ctx, AV_OPT_FLAG_ENCODING_PARAM, &outputs_.back()->MuxerOptions);
  // -1 is the muxer's value for playing once (a GIF without its loop extension).
  if (ctx->priv_data && ff::av_opt_find(ctx->priv_data, "loop", nullptr, 0, 0))
    ff::av_opt_set_int(ctx->priv_data, "loop", st.LoopOutput, 0);
  st.StreamIdMap.fill(0);

  if (join && inputs_.size() > 1) {
    joinMode_ = true;
    int64_t sum = 0;
    for (const auto& input : inputs_)
      if (input->Context->duration != AV_NOPTS_VALUE && input->Context->duration > 0)
        sum += input->Context->duration;
    // A duration given by option still says how long the output will be.
    if (st.RecordingTime == INT64_MAX)
      totalDuration_ = sum > 0 ? sum : -1;
  }
  return static_cast<int>(outputs_.size());
}

AVCodecContext* TCustomFFmpeg::NewEncoderContext(AVFormatContext* muxer, AVStream* stream,
                                                 AVMediaType type,
                                                 const std::optional<std::string>& codecName,
                                                 TOutputStream& ost) {
  const int strict = parser_.Context().CodecSet(type)->strict_std_compliance;
  const AVCodec* codec = nullptr;
  if (codecName) {
    if (!FindCodec(*codecName, type, true, strict, codec))
      throw FFmpegException(errMsg_);
  } else {
    const AVCodecID id = ff::av_guess_codec(muxer->oformat, nullptr, muxer->url, nullptr, type);
    codec = ff::avcodec_find_encoder(id);
    if (!codec)
      throw FFmpegException(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                   id, static_cast<int>(outputs_.size()) - 1, stream->index,
                                   MediaTypeName(type).c_str()));
  }
  ost.Codec = codec;
  ost.Encoder.reset(ff::avcodec_alloc_context3(codec));
  if (!ost.Encoder)
    throw FFmpegException("avcodec_alloc_context failed");
  const int typeFlag = type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                       : type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                    : AV_OPT_FLAG_SUBTITLE_PARAM;
  parser_.Context().CopyTo(ost.Encoder.get(), typeFlag | AV_OPT_FLAG_ENCODING_PARAM,
                           &ost.EncoderOptions);
  UseCodecThreads(ost.Encoder.get(), State().ThreadCount);
  return ost.Encoder.get();
}

namespace {

// "start,end,q/start,end,q/...": q > 0 is a fixed quantiser, q <= 0 a quality factor of -q/100.
void ParseRcOverride(const std::string& text, AVCodecContext* enc) {
  std::vector<RcOverride> groups;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t slash = text.find('/', pos);
    const std::string group =
        text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    int start = 0, end = 0, q = 0;
    if (std::sscanf(group.c_str(), "%d,%d,%d", &start, &end, &q) != 3)
      throw FFmpegException("error parsing rc_override");
    RcOverride entry{};
    entry.start_frame = start;
    entry.end_frame = end;
    if (q > 0) {
      entry.qscale = q;
      entry.quality_factor = 1.0f;
    } else {
      entry.qscale = 0;
      entry.quality_factor = -q / 100.0f;
    }
    groups.push_back(entry);
    if (slash == std::string::npos)
      break;
    pos = slash + 1;
  }
  enc->rc_override = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * groups.size()));
  if (!enc->rc_override)
    throw FFmpegException("error parsing rc_override");
  std::memcpy(enc->rc_override, groups.data(), sizeof(RcOverride) * groups.size());
  enc->rc_override_count = static_cast<int>(groups.size());
}

uint16_t* CopyMatrix(const std::array<uint16_t, 64>& matrix) {
  auto* copy = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * 64));
  if (copy)
    std::memcpy(copy, matrix.data(), sizeof(uint16_t) * 64);
  return copy;
}

}  // namespace

std::unique_ptr<TOutputStream> TCustomFFmpeg::AddOutputStream(
    AVFormatContext* muxer, AVMediaType type, std::vector<TBitstreamFilterEntry>& pendingFilters,
    uint32_t codecTag) {
  AVStream* stream = ff::avformat_new_stream(muxer, nullptr);
  if (!stream)
    throw FFmpegException("Could not alloc stream");
  if (stream->index < MaxStreams)
    stream->id = State().StreamIdMap[stream->index];
  auto ost = std::make_unique<TOutputStream>();
  ost->FileIndex = static_cast<int>(outputs_.size()) - 1;
  ost->StreamIndex = stream->index;
  ost->Stream = stream;
  // The pending bitstream filters of this kind belong to this stream.
  ost->BitstreamFilters = std::move(pendingFilters);
  pendingFilters.clear();
  stream->codecpar->codec_type = type;
  if (codecTag)
    stream->codecpar->codec_tag = codecTag;
  return ost;
}

void TCustomFFmpeg::NewVideoStream(AVFormatContext* muxer) {
  TOptionState& st = State();
  std::unique_ptr<TOutputStream> ost =
      AddOutputStream(muxer, AVMEDIA_TYPE_VIDEO, st.VideoBitstreamFilters, st.VideoCodecTag);
  AVStream* stream = ost->Stream;
  const double aspect = st.FrameWidth * st.FrameHeight != 0
                            ? st.FrameAspect * st.FrameHeight / st.FrameWidth
                            : st.FrameAspect * 3.0 / 4.0;
  const AVRational sampleAspect = NearestAspect(aspect);

  if (st.VideoStreamCopy) {
    ost->Copy = true;
    stream->sample_aspect_ratio = sampleAspect;
  } else {
    AVRational rate = st.FrameRate.den && st.FrameRate.num ? st.FrameRate : AVRational{25, 1};
    AVCodecContext* enc =
        NewEncoderContext(muxer, stream, AVMEDIA_TYPE_VIDEO, st.VideoCodecName, *ost);
    const AVCodec* codec = ost->Codec;
    if (st.VideoCodecTag)
      enc->codec_tag = st.VideoCodecTag;
    if (codec->supported_framerates && !st.ForceFps)
      rate =
          codec->supported_framerates[ff::av_find_nearest_q_idx(rate, codec->supported_framerates)];
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->width = st.FrameWidth;
    enc->height = st.FrameHeight;
    enc->sample_aspect_ratio = sampleAspect;
    stream->sample_aspect_ratio = sampleAspect;
    AVPixelFormat pixFmt = static_cast<AVPixelFormat>(st.FramePixFmt);
    // MJPEG lists the limited-range formats but opens them only below the normal strictness;
    // at the normal level they would fail, so the full-range format is taken instead.
    const bool mjpegLimited = codec->id == AV_CODEC_ID_MJPEG &&
                              (pixFmt == AV_PIX_FMT_YUV420P || pixFmt == AV_PIX_FMT_YUV422P ||
                               pixFmt == AV_PIX_FMT_YUV444P);
    const bool supported = mjpegLimited ? enc->strict_std_compliance < FF_COMPLIANCE_NORMAL
                                        : Contains(codec->pix_fmts, pixFmt);
    if (codec->pix_fmts && !supported)
      pixFmt = codec->pix_fmts[0];
    if (pixFmt == AV_PIX_FMT_NONE)
      pixFmt = AV_PIX_FMT_YUV420P;
    enc->pix_fmt = pixFmt;
    if (st.IntraOnly)
      enc->gop_size = 0;
    if (st.VideoQScale != 0 || st.SameQuality) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * st.VideoQScale);
    }
    if (st.IntraMatrix)
      enc->intra_matrix = CopyMatrix(*st.IntraMatrix);
    if (st.InterMatrix)
      enc->inter_matrix = CopyMatrix(*st.InterMatrix);
    if (st.RcOverride)
      ParseRcOverride(*st.RcOverride, enc);
    if (!enc->rc_initial_buffer_occupancy)
      enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    enc->intra_dc_precision = st.IntraDcPrecision - 8;
    if (st.DoPsnr)
      enc->flags |= AV_CODEC_FLAG_PSNR;
    if (st.Pass == 1)
      enc->flags |= AV_CODEC_FLAG_PASS1;
    if (st.Pass == 2)
      enc->flags |= AV_CODEC_FLAG_PASS2;
    if ((st.VideoGlobalHeader & 1) ||
        (st.VideoGlobalHeader == 0 && (muxer->oformat->flags & AVFMT_GLOBALHEADER)))
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (st.VideoGlobalHeader & 2)
      enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
  EnterStream(std::move(ost), st.VideoLanguage, st.VideoDisable, st.VideoCodecName,
              st.VideoStreamCopy);
  st.FramePixFmt = AV_PIX_FMT_NONE;
}

void TCustomFFmpeg::NewAudioStream(AVFormatContext* muxer) {
  TOptionState& st = State();
  std::unique_ptr<TOutputStream> ost =
      AddOutputStream(muxer, AVMEDIA_TYPE_AUDIO, st.AudioBitstreamFilters, st.AudioCodecTag);
  AVStream* stream = ost->Stream;
  if (st.AudioStreamCopy) {
    ost->Copy = true;
  } else {
    AVCodecContext* enc =
        NewEncoderContext(muxer, stream, AVMEDIA_TYPE_AUDIO, st.AudioCodecName, *ost);
    const AVCodec* codec = ost->Codec;
    if (st.AudioCodecTag)
      enc->codec_tag = st.AudioCodecTag;
    if (st.AudioQScale > -99999.0f) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * st.AudioQScale);
    }
    // Channel layout: the input's when it has the requested count, else the usual one.
    AVChannelLayout layout{};
    if (st.ChannelLayout &&
        __builtin_popcountll(static_cast<uint64_t>(st.ChannelLayout)) == st.AudioChannels) {
      layout.order = AV_CHANNEL_ORDER_NATIVE;
      layout.nb_channels = st.AudioChannels;
      layout.u.mask = static_cast<uint64_t>(st.ChannelLayout);
    } else {
      ff::av_channel_layout_default(&layout, st.AudioChannels);
    }
    if (codec->ch_layouts) {
      // An encoder that lists its layouts only opens with one of them.
      bool listed = false;
      const AVChannelLayout* sameCount = nullptr;
      for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
        if (ff::av_channel_layout_compare(l, &layout) == 0)
          listed = true;
        if (!sameCount && l->nb_channels == layout.nb_channels)
          sameCount = l;
      }
      if (!listed) {
        ff::av_channel_layout_uninit(&layout);
        ff::av_channel_layout_copy(&layout, sameCount ? sameCount : codec->ch_layouts);
      }
    }
    ff::av_channel_layout_uninit(&enc->ch_layout);
    ff::av_channel_layout_copy(&enc->ch_layout, &layout);
    ff::av_channel_layout_uninit(&layout);
    AVSampleFormat sampleFmt = static_cast<AVSampleFormat>(st.SampleFmt);
    if (codec->sample_fmts) {
      bool supported = false;
      for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == sampleFmt)
          supported = true;
      if (!supported)
        sampleFmt = codec->sample_fmts[0];
    }
    if (sampleFmt == AV_SAMPLE_FMT_NONE)
      sampleFmt = AV_SAMPLE_FMT_S16;
    enc->sample_fmt = sampleFmt;
    int rate = st.AudioSampleRate;
    if (codec->supported_samplerates) {
      int best = codec->supported_samplerates[0];
      for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - rate) < std::abs(best - rate))
          best = *r;
      if (best != rate) {
        FFLogger().LogFmt(this, llWarning,
                          "Requested sampling rate unsupported using closest supported (%d)", best);
        rate = best;
      }
    }
    enc->sample_rate = rate;
    enc->time_base = AVRational{1, rate};
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  EnterStream(std::move(ost), st.AudioLanguage, st.AudioDisable, st.AudioCodecName,
              st.AudioStreamCopy);
}

namespace {

// Whether a container keeps a cover picture of this codec: the ID3 tag of MP3 and the iTunes
// tags of MP4/M4A/MOV, for the picture codecs they name.
bool KeepsCovers(const AVOutputFormat* format, AVCodecID codec) {
  const std::string name = format->name ? format->name : "";
  const bool picture = codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG;
  return picture && (name == "mp3" || name == "ipod" || name == "mp4" || name == "mov");
}

}  // namespace

void TCustomFFmpeg::AddCoverStream(AVFormatContext* muxer) {
  for (size_t f = 0; f < inputs_.size(); ++f) {
    const AVFormatContext* input = inputs_[f]->Context.get();
    for (unsigned s = 0; s < input->nb_streams; ++s) {
      const AVStream* cover = input->streams[s];
      if (!IsAttachedPicture(cover) || cover->discard == AVDISCARD_ALL ||
          !KeepsCovers(muxer->oformat, cover->codecpar->codec_id))
        continue;
      std::vector<TBitstreamFilterEntry> none;
      std::unique_ptr<TOutputStream> ost = AddOutputStream(muxer, AVMEDIA_TYPE_VIDEO, none, 0);
      ost->Copy = true;
      ost->CoverFile = static_cast<int>(f);
      ost->CoverStream = static_cast<int>(s);
      ost->Stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
      outputStreams_.push_back(std::move(ost));
      return;
    }
  }
}

void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* muxer) {
  TOptionState& st = State();
  std::unique_ptr<TOutputStream> ost = AddOutputStream(
      muxer, AVMEDIA_TYPE_SUBTITLE, st.SubtitleBitstreamFilters, st.SubtitleCodecTag);
  AVStream* stream = ost->Stream;
  if (st.SubtitleStreamCopy) {
    ost->Copy = true;
  } else {
    AVCodecContext* enc =
        NewEncoderContext(muxer, stream, AVMEDIA_TYPE_SUBTITLE, st.SubtitleCodecName, *ost);
    enc->time_base = AVRational{1, 1000};
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  EnterStream(std::move(ost), st.SubtitleLanguage, st.SubtitleDisable, st.SubtitleCodecName,
              st.SubtitleStreamCopy);
}

void TCustomFFmpeg::EnterStream(std::unique_ptr<TOutputStream> ost, const std::string& language,
                                bool& disable, std::optional<std::string>& codecName,
                                bool& streamCopy) {
  if (!language.empty())
    ff::av_dict_set(&ost->Stream->metadata, "language", language.c_str(), 0);
  outputStreams_.push_back(std::move(ost));
  // The choices of this kind were for this stream; the next one starts from the defaults.
  disable = false;
  codecName.reset();
  streamCopy = false;
}

// ---- set-up phase ----

int TCustomFFmpeg::InputStreamIndex(const TInputStream& ist) const {
  return inputs_[ist.FileIndex]->FirstStream + ist.StreamIndex;
}

void TCustomFFmpeg::BuildInputStreams() {
  inputStreams_.clear();
  const int64_t now = ff::av_gettime();
  for (size_t f = 0; f < inputs_.size(); ++f) {
    TInputFile& input = *inputs_[f];
    input.FirstStream = static_cast<int>(inputStreams_.size());
    input.EofReached = false;
    input.NoPacket = false;
    for (unsigned s = 0; s < input.Context->nb_streams; ++s) {
      auto ist = std::make_unique<TInputStream>();
      ist->FileIndex = static_cast<int>(f);
      ist->StreamIndex = static_cast<int>(s);
      ist->Stream = input.Context->streams[s];
      ist->ForcedDecoder = s < input.ForcedDecoders.size() ? input.ForcedDecoders[s] : nullptr;
      if (State().RateEmulation)
        ist->Start = now;
      inputStreams_.push_back(std::move(ist));
    }
  }
}

void TCustomFFmpeg::MapStreams() {
  const TOptionState& st = State();
  for (size_t f = 0; f < outputs_.size(); ++f)
    if (outputs_[f]->Context->nb_streams == 0) {
      ff::av_dump_format(outputs_[f]->Context.get(), static_cast<int>(f),
                         outputs_[f]->LibName.c_str(), 1);
      throw FFmpegException(
          Format("Output file #%d does not contain any stream", static_cast<int>(f)));
    }
  auto findInput = [&](int file, int stream) -> int {
    if (file < 0 || file >= static_cast<int>(inputs_.size()) || stream < 0 ||
        stream >= static_cast<int>(inputs_[file]->Context->nb_streams))
      return -1;
    return inputs_[file]->FirstStream + stream;
  };
  if (!st.StreamMaps.empty()) {
    if (st.StreamMaps.size() != outputStreams_.size())
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& map : st.StreamMaps) {
      if (findInput(map.FileIndex, map.StreamIndex) < 0)
        throw FFmpegException(
            Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
      if (findInput(map.SyncFileIndex, map.SyncStreamIndex) < 0)
        throw FFmpegException(
            Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
    }
  }
  // The untaken stream of `type` (of input `file` when not negative) that the analysis read most
  // frames of.
  auto bestStream = [&](AVMediaType type, int file) {
    int best = -1;
    int64_t bestFrames = -1;
    for (size_t j = 0; j < inputStreams_.size(); ++j) {
      const TInputStream& ist = *inputStreams_[j];
      if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
          ist.Stream->codecpar->codec_type != type || IsAttachedPicture(ist.Stream) ||
          (file >= 0 && ist.FileIndex != file))
        continue;
      if (st.ProgramId) {
        bool inProgram = false;
        const AVFormatContext* ctx = inputs_[ist.FileIndex]->Context.get();
        for (unsigned p = 0; p < ctx->nb_programs; ++p)
          if (ctx->programs[p]->id == st.ProgramId)
            for (unsigned k = 0; k < ctx->programs[p]->nb_stream_indexes; ++k)
              if (static_cast<int>(ctx->programs[p]->stream_index[k]) == ist.StreamIndex)
                inProgram = true;
        if (!inProgram)
          continue;
      }
      // The analysis' own frame count is private to the library in this generation; the
      // container's frame count stands in for it (streams without one rank equal, first wins).
      const int64_t frames = ist.Stream->nb_frames;
      if (frames > bestFrames) {
        bestFrames = frames;
        best = static_cast<int>(j);
      }
    }
    return best;
  };
  auto noMatch = [&](const TOutputStream& ost, int entry) {
    const TOutputFile& output = *outputs_[ost.FileIndex];
    ff::av_dump_format(output.Context.get(), ost.FileIndex, output.LibName.c_str(), 1);
    throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)",
                                 entry, ost.StreamIndex,
                                 MediaTypeName(ost.Stream->codecpar->codec_type).c_str()));
  };
  for (size_t i = 0; i < outputStreams_.size(); ++i) {
    TOutputStream& ost = *outputStreams_[i];
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    if (ost.CoverFile >= 0) {
      ost.SourceIndex = ost.SyncIndex = findInput(ost.CoverFile, ost.CoverStream);
    } else if (!st.StreamMaps.empty() && !joinMode_) {
      const TStreamMap& map = st.StreamMaps[i];
      ost.SourceIndex = findInput(map.FileIndex, map.StreamIndex);
      ost.SyncIndex = findInput(map.SyncFileIndex, map.SyncStreamIndex);
      const AVMediaType inType = inputStreams_[ost.SourceIndex]->Stream->codecpar->codec_type;
      if (inType != type) {
        ff::av_dump_format(outputs_[ost.FileIndex]->Context.get(), ost.FileIndex,
                           outputs_[ost.FileIndex]->LibName.c_str(), 1);
        throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                     map.FileIndex, map.StreamIndex, MediaTypeName(inType).c_str(),
                                     ost.FileIndex, ost.StreamIndex, MediaTypeName(type).c_str()));
      }
    } else if (joinMode_) {
      // Every part feeds the output from a stream of its own input.
      ost.PartSources.clear();
      for (int part = 0; part < InputCount(); ++part) {
        const int best = bestStream(type, part);
        if (best < 0)
          noMatch(ost, part);
        inputStreams_[best]->Discard = false;
        ost.PartSources.push_back(best);
      }
      ost.SourceIndex = ost.SyncIndex = ost.PartSources[0];
    } else {
      int best = bestStream(type, -1);
      if (best < 0 && !st.ProgramId) {
        for (size_t j = 0; j < inputStreams_.size(); ++j) {
          const TInputStream& ist = *inputStreams_[j];
          if (ist.Stream->discard != AVDISCARD_ALL && ist.Stream->codecpar->codec_type == type &&
              !IsAttachedPicture(ist.Stream))
            best = static_cast<int>(j);
        }
      }
      if (best < 0)
        noMatch(ost, ost.FileIndex);
      ost.SourceIndex = ost.SyncIndex = best;
    }
    inputStreams_[ost.SourceIndex]->Discard = false;
  }
}

void TCustomFFmpeg::SetUpCopy(TOutputStream& ost, TInputStream& ist) {
  const TOptionState& st = State();
  AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  const uint32_t tagOption = out->codec_tag;
  if (in->codec_type == AVMEDIA_TYPE_AUDIO && st.AudioVolume != 256)
    throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
  if (in->codec_type != AVMEDIA_TYPE_AUDIO && in->codec_type != AVMEDIA_TYPE_VIDEO &&
      in->codec_type != AVMEDIA_TYPE_SUBTITLE)
    throw FFmpegException("invalid codec_type of output stream");
  const AVRational sar = ost.Stream->sample_aspect_ratio;
  if (ff::avcodec_parameters_copy(out, in) < 0)
    throw FFmpegException("av_mallocz fail");
  // A tag is kept when the muxer has no tag table, or its table maps the tag to the same codec,
  // or it has no tag for the codec at all.
  const AVOutputFormat* format = outputs_[ost.FileIndex]->Context->oformat;
  if (tagOption) {
    out->codec_tag = tagOption;
  } else if (format->codec_tag) {
    const bool sameCodec = ff::av_codec_get_id(format->codec_tag, in->codec_tag) == in->codec_id;
    const bool noTag = ff::av_codec_get_tag(format->codec_tag, in->codec_id) == 0;
    if (!sameCodec && !noTag)
      out->codec_tag = 0;
  }
  ost.Stream->time_base = ist.Stream->time_base;
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
    ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
    ost.Stream->sample_aspect_ratio =
        ist.Stream->sample_aspect_ratio.num ? ist.Stream->sample_aspect_ratio : sar;
    // The stored picture goes out as it is, so its display matrix has to go with it.
    size_t size = 0;
    const uint8_t* matrix =
        ff::av_stream_get_side_data(ist.Stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix) {
      uint8_t* kept = ff::av_stream_new_side_data(ost.Stream, AV_PKT_DATA_DISPLAYMATRIX, size);
      if (!kept)
        throw FFmpegException("av_stream_new_side_data failed");
      std::memcpy(kept, matrix, size);
    }
  }
  if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
      ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) ||
       in->codec_id == AV_CODEC_ID_AC3))
    out->block_align = 0;
}

void TCustomFFmpeg::OpenPicturePath(TOutputStream& ost, TInputStream& ist) {
  const TOptionState& st = State();
  AVCodecContext* enc = ost.Encoder.get();
  const AVCodecParameters* in = ist.Stream->codecpar;
  TPictureSetup setup;
  setup.InWidth = in->width;
  setup.InHeight = in->height;
  setup.InFormat = static_cast<AVPixelFormat>(in->format);
  setup.InTimeBase = ist.Stream->time_base;
  setup.InSampleAspect = in->sample_aspect_ratio;
  // Cropping, scaling and the filters work on the upright picture.
  const TPictureTurn turn = StreamPictureTurn(ist.Stream);
  if (inputs_[ist.FileIndex]->AutoRotate && !turn.None()) {
    if (!ist.Turner)
      ist.Turner = std::make_unique<TPictureTurner>(turn);
    if (ist.Turner->Open(in->width, in->height, in->format, in->sample_aspect_ratio)) {
      setup.InWidth = ist.Turner->OutWidth();
      setup.InHeight = ist.Turner->OutHeight();
      setup.InFormat = static_cast<AVPixelFormat>(ist.Turner->OutFormat());
    } else if (turn.SwapsSides()) {
      std::swap(setup.InWidth, setup.InHeight);
    }
    if (turn.SwapsSides() && setup.InSampleAspect.num)
      setup.InSampleAspect = av_inv_q(setup.InSampleAspect);
  }
  setup.CropTop = st.CropTop;
  setup.CropBottom = st.CropBottom;
  setup.CropLeft = st.CropLeft;
  setup.CropRight = st.CropRight;
  setup.OutWidth = enc->width;
  setup.OutHeight = enc->height;
  setup.OutFormat = enc->pix_fmt;
  setup.SwsFlags = parser_.Context().SwsFlags();
  setup.Threads = State().ThreadCount;
  setup.StreamLabel = Format("#%d.%d", ist.FileIndex, ist.StreamIndex);
  if (ost.Video) {
    ost.Video->ChangeSource(setup, useFilters_, st.VideoFilters);
    return;
  }
  TVideoOutputSettings settings;
  settings.VideoSync = st.VideoSync;
  settings.MuxerVariableFps =
      (outputs_[ost.FileIndex]->Context->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
  settings.MaxFrames = st.MaxFrames[mfVideo];
  settings.TopFieldFirst = st.TopFieldFirst;
  settings.SameQuality = st.SameQuality;
  settings.Verbose = st.Verbose;
  ost.Video = std::make_unique<TVideoOutput>(enc, settings, videoCounters_, break_);
  ost.Video->Open(setup, useFilters_, st.VideoFilters);
}

void TCustomFFmpeg::SetUpEncoding(TOutputStream& ost, TInputStream& ist) {
  const TOptionState& st = State();
  AVCodecContext* enc = ost.Encoder.get();
  // A damaged stream can leave the analysis without a format or size; the scaler and the
  // resampler must never be given "none", so such a stream fails the task here.
  const AVCodecParameters* in = ist.Stream->codecpar;
  const bool unknownVideo = in->format < 0 || in->width <= 0 || in->height <= 0;
  const bool unknownAudio =
      in->format < 0 || in->sample_rate <= 0 || in->ch_layout.nb_channels <= 0;
  if ((enc->codec_type == AVMEDIA_TYPE_VIDEO && unknownVideo) ||
      (enc->codec_type == AVMEDIA_TYPE_AUDIO && unknownAudio))
    throw FFmpegException(Format(
        "%s: input stream #%d.%d (%s) has an unknown %s, it cannot be converted (damaged file?)",
        Utf8(inputs_[ist.FileIndex]->FileName).c_str(), ist.FileIndex, ist.StreamIndex,
        MediaTypeName(enc->codec_type).c_str(),
        enc->codec_type == AVMEDIA_TYPE_VIDEO
            ? (in->format < 0 ? "picture format" : "picture size")
            : (in->format < 0 ? "sample format" : "sample rate or channel count")));
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (enc->pix_fmt == AV_PIX_FMT_NONE)
      throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
    OpenPicturePath(ost, ist);
  }
  ist.DecodingNeeded = true;
  ost.EncodingNeeded = true;

  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    const int position =
        static_cast<int>(std::find_if(outputStreams_.begin(), outputStreams_.end(),
                                      [&](const auto& other) { return other.get() == &ost; }) -
                         outputStreams_.begin());
    std::string logName = (st.PassLogFile.empty() ? std::string("ffmpeg2pass") : st.PassLogFile) +
                          "-" + std::to_string(position) + ".log";
    if (logName.size() > 1023)
      logName.resize(1023);
    if (ost.Video)
      ost.Video->OpenPassLog(logName, (enc->flags & AV_CODEC_FLAG_PASS1) ? 1 : 2);
  }
}

namespace {

// A preset's limits made for small pictures must not undo the chosen rate and size: a peak rate
// below the mean rate is raised to it (the MPEG encoders refuse to open otherwise, x264 caps the
// stream), and an H.264 level too low for the picture is raised to the lowest one that fits.
void FitRateLimits(AVCodecContext* enc) {
  if (enc->rc_max_rate > 0 && enc->rc_max_rate < enc->bit_rate)
    enc->rc_max_rate = enc->bit_rate;
  if (enc->codec_id != AV_CODEC_ID_H264 || enc->level <= 0)
    return;
  double fps = 0;
  if (enc->framerate.num > 0 && enc->framerate.den > 0)
    fps = av_q2d(enc->framerate);
  else if (enc->time_base.num > 0)
    fps = 1.0 / av_q2d(enc->time_base);
  const int fitting =
      LowestH264Level(enc->width, enc->height, fps, enc->rc_max_rate > 0 ? enc->rc_max_rate : 0);
  if (fitting == 0)
    enc->level = FF_LEVEL_UNKNOWN;  // no level fits: the encoder chooses
  else if (H264LevelBelow(enc->level, fitting))
    enc->level = fitting;
}

}  // namespace

void TCustomFFmpeg::OpenEncoders() {
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    if (ost.Copy) {
      ost.Writer = std::make_unique<TPacketWriter>(outputs_[ost.FileIndex]->Context.get(),
                                                   ost.Stream, "copy");
      ost.Writer->Open(ost.BitstreamFilters);
      continue;
    }
    AVCodecContext* enc = ost.Encoder.get();
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
      FitRateLimits(enc);
    int ret;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      ret = ff::avcodec_open2(enc, ost.Codec, &ost.EncoderOptions);
    }
    if (ret < 0) {
      const std::string text = Format(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
          "such as bit_rate, rate, width or height. Please check error log message to find out "
          "more detail information.",
          ost.FileIndex, ost.StreamIndex, MediaTypeName(enc->codec_type).c_str());
      FFLogger().Log(this, llError, text);
      throw FFmpegException(text);
    }
    extraSize_ += enc->extradata_size;
    ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
    // What the encoder tells the muxer beside its parameters (buffer sizes for MPEG muxers).
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
      const AVPacketSideData& side = enc->coded_side_data[i];
      uint8_t* data = ff::av_stream_new_side_data(ost.Stream, side.type, side.size);
      if (data)
        std::memcpy(data, side.data, side.size);
    }
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      ost.Stream->avg_frame_rate = enc->framerate;
      ost.Stream->r_frame_rate = enc->framerate;
    }
    ost.Writer = std::make_unique<TPacketWriter>(outputs_[ost.FileIndex]->Context.get(), ost.Stream,
                                                 ost.Codec->name);
    ost.Writer->Open(ost.BitstreamFilters);
    if (ost.Video) {
      TOutputStream* target = &ost;
      ost.Video->SetSinks([this, target](AVPacket* packet) { WriteEncoded(*target, packet); },
                          [this, target](const TVideoOutput&, int codedSize) {
                            if (State().VstatsFileName)
                              WriteVideoStats(*target, codedSize);
                          });
      ost.Video->SetPreviewSink([this, enc](const AVFrame* picture) { ShowPreview(picture, enc); });
    }
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      TOutputStream* target = &ost;
      ost.Audio = std::make_unique<TAudioOutput>(
          enc, State().AudioSync, State().AudioDriftThreshold, State().Verbose,
          [this, target](AVPacket* packet) { WriteEncoded(*target, packet); });
      ost.Audio->SetMaxFrames(State().MaxFrames[mfAudio]);
    }
  }
}

void TCustomFFmpeg::OpenDecoders() {
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    if (!ist.DecodingNeeded)
      continue;
    const AVCodecParameters* par = ist.Stream->codecpar;
    const AVCodec* codec =
        ist.ForcedDecoder ? ist.ForcedDecoder : ff::avcodec_find_decoder(par->codec_id);
    if (!codec)
      throw FFmpegException(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                   par->codec_id, ist.FileIndex, ist.StreamIndex,
                                   MediaTypeName(par->codec_type).c_str()));
    ist.Decoder.reset(ff::avcodec_alloc_context3(codec));
    if (!ist.Decoder)
      throw FFmpegException("avcodec_alloc_context failed");
    ff::avcodec_parameters_to_context(ist.Decoder.get(), par);
    ist.Decoder->pkt_timebase = ist.Stream->time_base;
    const int typeFlag = par->codec_type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                         : par->codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                                 : AV_OPT_FLAG_SUBTITLE_PARAM;
    AVDictionary* pending = nullptr;
    parser_.Context().CopyTo(ist.Decoder.get(), typeFlag | AV_OPT_FLAG_DECODING_PARAM, &pending);
    AVDictionaryPtr keep(pending);
    UseCodecThreads(ist.Decoder.get(), State().ThreadCount);
    int ret;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      AVDictionary* dict = keep.release();
      ret = ff::avcodec_open2(ist.Decoder.get(), codec, &dict);
      keep.reset(dict);
    }
    if (ret < 0)
      throw FFmpegException(Format("Error while opening decoder for input stream #%d.%d (%s)",
                                   ist.FileIndex, ist.StreamIndex,
                                   MediaTypeName(par->codec_type).c_str()));
  }
}

void TCustomFFmpeg::CopyChapters() {
  const TOptionState& st = State();
  for (const auto& input : inputs_) {
    const AVFormatContext* in = input->Context.get();
    // The output's window on the input's time line.
    const int64_t start = st.StartTime - input->TsOffset;
    const int64_t end = st.RecordingTime == INT64_MAX ? INT64_MAX : start + st.RecordingTime;
    for (auto& output : outputs_) {
      AVFormatContext* out = output->Context.get();
      for (unsigned c = 0; c < in->nb_chapters; ++c) {
        const AVChapter* chapter = in->chapters[c];
        const int64_t offset = ff::av_rescale_q(start, AV_TIME_BASE_Q, chapter->time_base);
        const int64_t limit = end == INT64_MAX
                                  ? INT64_MAX
                                  : ff::av_rescale_q(end, AV_TIME_BASE_Q, chapter->time_base);
        if (chapter->end < offset)
          continue;
        if (chapter->start > limit)
          break;
        auto* copy = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!copy)
          throw FFmpegException("Not enough memory");
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        copy->start = std::max<int64_t>(0, chapter->start - offset);
        copy->end = std::min(chapter->end, limit) - offset;
        ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
        auto* grown = static_cast<AVChapter**>(
            ff::av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*)));
        if (!grown) {
          ff::av_dict_free(&copy->metadata);
          ff::av_free(copy);
          throw FFmpegException("Not enough memory");
        }
        out->chapters = grown;
        out->chapters[out->nb_chapters++] = copy;
      }
    }
  }
}

void TCustomFFmpeg::WriteHeaders() {
  for (size_t f = 0; f < outputs_.size(); ++f) {
    TOutputFile& output = *outputs_[f];
    const int ret = ff::avformat_write_header(output.Context.get(), &output.MuxerOptions);
    if (ret < 0) {
      const std::string text =
          Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                 static_cast<int>(f));
      FFLogger().Log(this, llError, text);
      throw FFmpegException(text);
    }
    output.HeaderWritten = true;
  }
  // Outputs that all stream RTP are described for the receiving side.
  std::vector<AVFormatContext*> rtp;
  for (const auto& output : outputs_)
    if (std::strcmp(output->Context->oformat->name, "rtp") == 0)
      rtp.push_back(output->Context.get());
  if (!rtp.empty() && rtp.size() == outputs_.size()) {
    std::vector<char> sdp(16384);
    if (ff::av_sdp_create(rtp.data(), static_cast<int>(rtp.size()), sdp.data(),
                          static_cast<int>(sdp.size())) == 0)
      FFLogger().Log(this, llInfo, std::string("SDP:\r\n") + sdp.data());
  }
}

void TCustomFFmpeg::PrepareTranscode() {
  TOptionState& st = State();
  if (outputs_.empty())
    throw FFmpegException("At least one output file must be specified");
  if (inputs_.empty())
    throw FFmpegException("At least one input file must be specified");
  BuildInputStreams();
  MapStreams();
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    TInputStream& ist = *inputStreams_[ost.SourceIndex];
    ff::av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
    ost.Stream->disposition = ist.Stream->disposition;
    if (ost.Copy)
      SetUpCopy(ost, ist);
    else
      SetUpEncoding(ost, ist);
    // The later parts of a join are decoded for the same encoder.
    for (int source : ost.PartSources)
      if (ost.EncodingNeeded)
        inputStreams_[source]->DecodingNeeded = true;
  }
  OpenEncoders();
  OpenDecoders();
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    const AVRational rate = ist.Stream->avg_frame_rate;
    ist.Pts = rate.num && rate.den && ist.Decoder
                  ? -static_cast<int64_t>(ist.Decoder->has_b_frames * 1000000.0 / av_q2d(rate))
                  : 0;
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }
  for (const TMetaDataMap& map : st.MetaDataMaps) {
    if (map.OutFile < 0 || map.OutFile >= static_cast<int>(outputs_.size()))
      throw FFmpegException(Format("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile,
                                   map.OutFile, map.InFile));
    if (map.InFile < 0 || map.InFile >= static_cast<int>(inputs_.size()))
      throw FFmpegException(Format("Invalid input file index %d map_meta_data(%d,%d)", map.InFile,
                                   map.OutFile, map.InFile));
    ff::av_dict_copy(&outputs_[map.OutFile]->Context->metadata,
                     inputs_[map.InFile]->Context->metadata, AV_DICT_DONT_OVERWRITE);
  }
  CopyChapters();
  WriteHeaders();
  if (st.Verbose >= 0) {
    for (size_t f = 0; f < outputs_.size(); ++f)
      ff::av_dump_format(outputs_[f]->Context.get(), static_cast<int>(f),
                         outputs_[f]->LibName.c_str(), 1);
    FFLogger().Log(this, llVerbose, "Stream mapping:");
    for (const auto& ostPtr : outputStreams_) {
      const TOutputStream& ost = *ostPtr;
      const TInputStream& ist = *inputStreams_[ost.SourceIndex];
      std::string line =
          Format("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex, ost.FileIndex,
                 ost.StreamIndex, MediaTypeName(ost.Stream->codecpar->codec_type).c_str());
      if (ost.SyncIndex != ost.SourceIndex) {
        const TInputStream& sync = *inputStreams_[ost.SyncIndex];
        line += Format(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                       MediaTypeName(sync.Stream->codecpar->codec_type).c_str());
      }
      FFLogger().Log(this, llVerbose, line);
    }
  }
}

// ---- the run ----

double TCustomFFmpeg::CurrentTime(const TOutputStream& ost) const {
  if (ost.Copy || !ost.Encoder)
    return static_cast<double>(ost.CopiedEnd) * av_q2d(ost.Stream->time_base);
  const AVCodecContext* enc = ost.Encoder.get();
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    return ost.Audio ? static_cast<double>(ost.Audio->SyncOpts()) / enc->sample_rate : 0.0;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    return ost.Video ? static_cast<double>(ost.Video->SyncOpts()) * av_q2d(enc->time_base) : 0.0;
  return static_cast<double>(ost.CopiedEnd) * av_q2d(ost.Stream->time_base);
}

int TCustomFFmpeg::ChooseInput(bool& anyNoPacket) {
  const TOptionState& st = State();
  int chosen = -1;
  double bestOpts = std::numeric_limits<double>::max();
  int64_t bestIpts = INT64_MAX;
  anyNoPacket = false;
  for (const auto& input : inputs_)
    anyNoPacket = anyNoPacket || input->NoPacket;
  // An output stream that wrote the frames its kind may have ends the reading.
  auto reachedMaxFrames = [&st](const TOutputStream& ost) {
    const int type = ost.Stream->codecpar->codec_type;
    const int written = ost.Video   ? ost.Video->FrameNumber()
                        : ost.Audio ? ost.Audio->FramesEncoded()
                                    : ost.FrameNumber;
    return type >= 0 && type < 4 && written >= st.MaxFrames[type];
  };
  if (joinMode_) {
    // Only the current part is read; it ends when its streams are past the recording time.
    for (const auto& ostPtr : outputStreams_) {
      const TOutputStream& ost = *ostPtr;
      if (reachedMaxFrames(ost))
        return -2;
      if (!inputStreams_[ost.SourceIndex]->IsPastRecordingTime)
        chosen = currentPart_;
    }
    if (chosen >= 0 && inputs_[chosen]->NoPacket)
      return -1;
    return chosen < 0 ? -2 : chosen;
  }
  for (const auto& ostPtr : outputStreams_) {
    const TOutputStream& ost = *ostPtr;
    const TInputStream& ist = *inputStreams_[ost.SourceIndex];
    const TInputFile& input = *inputs_[ist.FileIndex];
    if (ist.IsPastRecordingTime || input.NoPacket)
      continue;
    const double opts = CurrentTime(ost);
    const int64_t ipts = ist.Pts;
    if (!input.EofReached) {
      if (st.InputSync ? ipts < bestIpts : opts < bestOpts) {
        bestIpts = ipts;
        bestOpts = opts;
        chosen = ist.FileIndex;
      }
    }
    if (reachedMaxFrames(ost))
      return -2;
  }
  return chosen;
}

void TCustomFFmpeg::Transcode() {
  SetUpRun();
  PrepareTranscode();
  TranscodeLoop();
}

void TCustomFFmpeg::TranscodeLoop() {
  const TOptionState& st = State();
  packet_.reset(ff::av_packet_alloc());
  frame_.reset(ff::av_frame_alloc());
  timerStart_ = lastReport_ = ff::av_gettime();
  for (auto& input : inputs_)
    input->NoPacket = false;
  int fileIndex = 0;
  while (!break_.load()) {
    if (pauseGate_)
      pauseGate_->Pass();
    bool anyNoPacket = false;
    fileIndex = ChooseInput(anyNoPacket);
    if (fileIndex < 0) {
      if (fileIndex == -1 && anyNoPacket) {
        for (auto& input : inputs_)
          input->NoPacket = false;
        ff::av_usleep(10000);
        continue;
      }
      break;
    }
    if (st.LimitFileSize) {
      AVIOContext* pb = outputs_[0]->Context->pb;
      if (pb && ff::avio_seek(pb, 0, SEEK_CUR) >= st.LimitFileSize)
        break;
    }
    TInputFile& input = *inputs_[fileIndex];
    AVPacket* pkt = packet_.get();
    const int ret = ff::av_read_frame(input.Context.get(), pkt);
    if (ret == AVERROR(EAGAIN)) {
      input.NoPacket = true;
      continue;
    }
    if (ret < 0) {
      input.EofReached = true;
      if (joinMode_) {
        if (!NextPart(fileIndex))
          break;
        continue;
      }
      if (st.Shortest)
        break;
      continue;
    }
    for (auto& other : inputs_)
      other->NoPacket = false;
    if (st.DumpPackets)
      ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, st.HexDump,
                           input.Context->streams[pkt->stream_index]);
    if (pkt->stream_index >= static_cast<int>(input.Context->nb_streams)) {
      ff::av_packet_unref(pkt);
      continue;
    }
    TInputStream& ist = *inputStreams_[input.FirstStream + pkt->stream_index];
    if (ist.Discard) {
      ff::av_packet_unref(pkt);
      continue;
    }
    const AVRational tb = ist.Stream->time_base;
    const int64_t offset = ff::av_rescale_q(input.TsOffset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE)
      pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE)
      pkt->pts += offset;
    const double scale = st.InputTsScale[std::min(fileIndex, MaxFiles - 1)]
                                        [std::min(pkt->stream_index, MaxStreams - 1)];
    if (scale != 0) {
      if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts = std::llrint(pkt->dts * scale);
      if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts = std::llrint(pkt->pts * scale);
    }
    if ((input.Context->iformat->flags & AVFMT_TS_DISCONT) && pkt->dts != AV_NOPTS_VALUE &&
        ist.NextPts != AV_NOPTS_VALUE && !st.CopyTs) {
      const int64_t dtsUs = ff::av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
      const int64_t delta = dtsUs - ist.NextPts;
      if (std::llabs(delta) > static_cast<int64_t>(st.DtsDeltaThreshold * 1000000) ||
          dtsUs + 1 < ist.Pts) {
        input.TsOffset -= delta;
        const int64_t shift = ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
        pkt->dts -= shift;
        if (pkt->pts != AV_NOPTS_VALUE)
          pkt->pts -= shift;
        if (st.Verbose >= 3)
          FFLogger().LogFmt(this, llVerbose,
                            "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta,
                            input.TsOffset);
      }
    }
    if (st.RecordingTime != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
        ff::av_compare_ts(pkt->pts, tb, st.StartTime + st.RecordingTime, AV_TIME_BASE_Q) >= 0) {
      ist.IsPastRecordingTime = true;
      ff::av_packet_unref(pkt);
      continue;
    }
    if (!OutputPacket(ist, pkt)) {
      const std::string text =
          Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                 MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
      if (st.ExitOnError) {
        ff::av_packet_unref(pkt);
        throw FFmpegException(text);
      }
      if (st.Verbose >= 0)
        FFLogger().Log(this, llVerbose, text);
    }
    ff::av_packet_unref(pkt);
    const int64_t now = ff::av_gettime();
    if (now - lastReport_ >= progressInterval_) {
      lastReport_ = now;
      Report(fileIndex, false);
    }
  }

  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    if (ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr);
    }
  }
  for (auto& output : outputs_) {
    if (!output->HeaderWritten)
      continue;
    const int ret = ff::av_write_trailer(output->Context.get());
    output->TrailerWritten = true;
    if (ret < 0) {
      output->Broken = true;
      throw FFmpegException(WriteErrorText(output->Context.get(), "av_write_trailer()", ret));
    }
  }
  Report(-1, true);
  finished_ = !break_.load();
}

bool TCustomFFmpeg::NextPart(int part) {
  // The last part ends with the loop, whose flush drains the decoders and the encoders.
  if (part + 1 >= InputCount())
    return false;
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    if (ist.FileIndex == part && ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr, false);
    }
  }
  double end = 0;
  for (const auto& ost : outputStreams_)
    end = std::max(end, CurrentTime(*ost));
  TInputFile& next = *inputs_[part + 1];
  next.TsOffset += std::llround(end * 1000000);
  if (next.CutTime != AV_NOPTS_VALUE)
    next.CutTime += std::llround(end * 1000000);
  currentPart_ = part + 1;
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    if (static_cast<int>(ost.PartSources.size()) <= currentPart_)
      continue;
    ost.SourceIndex = ost.SyncIndex = ost.PartSources[currentPart_];
    if (ost.Video)
      OpenPicturePath(ost, *inputStreams_[ost.SourceIndex]);
  }
  return true;
}

bool TCustomFFmpeg::OutputPacket(TInputStream& ist, const AVPacket* packet, bool flushEncoders) {
  const TOptionState& st = State();
  const AVRational tb = ist.Stream->time_base;
  if (ist.NextPts == AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = ff::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);

  if (!ist.DecodingNeeded) {
    if (!packet)
      return true;
    ist.Pts = ist.NextPts;
    EmulateRate(ist);
    const AVCodecParameters* par = ist.Stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate) {
      ist.NextPts += packet->duration > 0
                         ? ff::av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q)
                         : static_cast<int64_t>(par->frame_size) * 1000000 / par->sample_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (packet->duration > 0)
        ist.NextPts += ff::av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q);
      else if (ist.Stream->avg_frame_rate.num)
        ist.NextPts += ff::av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
    }
    if (st.StartTime == 0 || ist.Pts >= st.StartTime) {
      const int index = InputStreamIndex(ist);
      for (auto& ostPtr : outputStreams_)
        if (ostPtr->SourceIndex == index && ostPtr->Copy)
          StreamCopy(*ostPtr, ist, packet);
    }
    return true;
  }

  AVCodecContext* dec = ist.Decoder.get();
  if (dec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    if (!packet) {
      if (flushEncoders)
        FlushEncoders(ist);
      return true;
    }
    AVSubtitle subtitle{};
    int got = 0;
    if (ff::avcodec_decode_subtitle2(dec, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0)
      return false;
    if (got) {
      ProcessSubtitle(ist, subtitle, packet->pts);
      ff::avsubtitle_free(&subtitle);
    }
    return true;
  }

  bool ok = true;
  int ret = ff::avcodec_send_packet(dec, packet);
  if (ret < 0 && ret != AVERROR_EOF)
    ok = false;
  AVFrame* frame = frame_.get();
  for (;;) {
    ret = ff::avcodec_receive_frame(dec, frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      break;
    if (ret < 0) {
      ok = false;
      break;
    }
    ist.Pts = ist.NextPts;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      ist.Pts = ff::av_rescale_q(frame->best_effort_timestamp, tb, AV_TIME_BASE_Q);
    if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (frame->sample_rate)
        ist.NextPts =
            ist.Pts + static_cast<int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
    } else {
      int64_t duration =
          frame->pkt_duration > 0 ? ff::av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q) : 0;
      if (!duration && dec->framerate.num)
        duration =
            ff::av_rescale_q(1 + frame->repeat_pict, av_inv_q(dec->framerate), AV_TIME_BASE_Q);
      else if (!duration && ist.Stream->avg_frame_rate.num)
        duration = ff::av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
      ist.NextPts = ist.Pts + duration;
      ist.Quality = static_cast<float>(frame->quality);
    }
    if (!CutBeforeStart(ist, frame)) {
      ff::av_frame_unref(frame);
      continue;
    }
    ProcessFrame(ist, frame);
    ff::av_frame_unref(frame);
  }
  if (!packet) {
    FlushDeinterlacer(ist);
    if (flushEncoders)
      FlushEncoders(ist);
  }
  return ok;
}

bool TCustomFFmpeg::CutBeforeStart(TInputStream& ist, AVFrame* frame) {
  const int64_t cut = inputs_[ist.FileIndex]->CutTime;
  if (cut == AV_NOPTS_VALUE || ist.Pts >= cut)
    return true;
  if (ist.NextPts <= cut)
    return false;  // wholly before the start
  if (ist.Decoder->codec_type != AVMEDIA_TYPE_AUDIO || frame->sample_rate <= 0)
    return true;  // a picture showing at the start is kept
  // Sound that straddles the start begins at its first sample from the start on.
  const int skip = static_cast<int>(std::min<int64_t>(
      frame->nb_samples, ff::av_rescale(cut - ist.Pts, frame->sample_rate, AV_TIME_BASE)));
  const int remain = frame->nb_samples - skip;
  if (skip <= 0 || remain <= 0)
    return remain > 0;
  AVFramePtr rest(ff::av_frame_alloc());
  if (!rest)
    throw FFmpegException("av_frame_alloc failed");
  rest->format = frame->format;
  rest->sample_rate = frame->sample_rate;
  rest->nb_samples = remain;
  if (ff::av_channel_layout_copy(&rest->ch_layout, &frame->ch_layout) < 0 ||
      ff::av_frame_get_buffer(rest.get(), 0) < 0 || ff::av_frame_copy_props(rest.get(), frame) < 0)
    throw FFmpegException("Cannot allocate the audio frame after the start cut");
  ff::av_samples_copy(rest->extended_data, frame->extended_data, 0, skip, remain,
                      frame->ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format));
  ff::av_frame_unref(frame);
  ff::av_frame_move_ref(frame, rest.get());
  ist.Pts = cut;
  return true;
}

void TCustomFFmpeg::EmulateRate(const TInputStream& ist) {
  if (!State().RateEmulation)
    return;
  const int64_t elapsed = ff::av_gettime() - ist.Start;
  if (ist.Pts > elapsed + 1000)
    ff::av_usleep(static_cast<unsigned>((ist.Pts - elapsed) / 1000 * 1000));
}

AVFrame* TCustomFFmpeg::Upright(TInputStream& ist, AVFrame* frame) {
  if (!ist.Turner)
    return frame;
  ist.Upright = ist.Turner->Turn(frame);
  if (!ist.Upright)
    throw FFmpegException(Format("Could not turn the pictures of stream #%d.%d upright",
                                 ist.FileIndex, ist.StreamIndex));
  return ist.Upright.get();
}

void TCustomFFmpeg::ProcessFrame(TInputStream& ist, AVFrame* frame) {
  const TOptionState& st = State();
  const bool audio = ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO;
  if (audio && st.AudioVolume != 256)
    TAudioOutput::ApplyVolume(frame, st.AudioVolume);
  EmulateRate(ist);
  if (!audio) {
    frame = Upright(ist, frame);
    if (!st.Deinterlace) {
      DeliverPicture(ist, frame, ist.Pts);
      return;
    }
    const AVRational tb = ist.Stream->time_base;
    if (!ist.Deinterlacer)
      ist.Deinterlacer = std::make_unique<TDeinterlacer>();
    frame->pts = ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, tb);
    std::vector<AVFramePtr> pictures;
    const bool deinterlaced = ist.Deinterlacer->Push(frame, tb, pictures);
    DeliverDeinterlaced(ist, pictures);
    if (!deinterlaced) {
      FFLogger().Log(this, llError, "Deinterlacing failed.");
      DeliverPicture(ist, frame, ist.Pts);
    }
    return;
  }
  if (st.StartTime != 0 && ist.Pts < st.StartTime)
    return;
  ForEachEncodedOutput(ist, [&](TOutputStream& ost) {
    if (ost.Audio)
      ost.Audio->Push(frame, ist.Pts, st.StartTime, ist.IsStart);
  });
}

void TCustomFFmpeg::ForEachEncodedOutput(const TInputStream& ist,
                                         const std::function<void(TOutputStream&)>& each) {
  const int index = InputStreamIndex(ist);
  for (auto& ost : outputStreams_)
    if (ost->SourceIndex == index && ost->EncodingNeeded)
      each(*ost);
}

void TCustomFFmpeg::DeliverPicture(TInputStream& ist, AVFrame* frame, int64_t pts) {
  const TOptionState& st = State();
  frame = PreProcessPicture(frame, pts);
  if (st.StartTime != 0 && pts < st.StartTime)
    return;
  ForEachEncodedOutput(ist, [&](TOutputStream& ost) {
    if (ost.Video)
      ost.Video->Push(frame, pts, st.StartTime, ist.Quality);
  });
}

void TCustomFFmpeg::FlushDeinterlacer(TInputStream& ist) {
  if (!ist.Deinterlacer)
    return;
  std::vector<AVFramePtr> pictures;
  ist.Deinterlacer->Flush(pictures);
  DeliverDeinterlaced(ist, pictures);
}

void TCustomFFmpeg::DeliverDeinterlaced(TInputStream& ist, std::vector<AVFramePtr>& pictures) {
  // A picture comes out of the deinterlacer one picture late: its own time goes with it.
  const AVRational tb = ist.Stream->time_base;
  for (AVFramePtr& picture : pictures)
    DeliverPicture(ist, picture.get(),
                   picture->pts != AV_NOPTS_VALUE
                       ? ff::av_rescale_q(picture->pts, tb, AV_TIME_BASE_Q)
                       : ist.Pts);
}

AVFrame* TCustomFFmpeg::PreProcessPicture(AVFrame* frame, int64_t pts) {
  ++frameCounter_;
  TOptionState& st = State();
  const bool plugins = st.UsingVhook && videoHooks_ && !videoHooks_->Empty();
  if (!hookActive_ && !plugins)
    return frame;
  if (!hookFrame_)
    hookFrame_.reset(ff::av_frame_alloc());
  if (!hookOut_)
    hookOut_.reset(ff::av_frame_alloc());
  AVFrame* buffer = hookFrame_.get();
  AVFrame* picture = hookOut_.get();
  bool ready = buffer && picture;
  if (picture)
    ff::av_frame_unref(picture);
  if (ready && (buffer->width != frame->width || buffer->height != frame->height ||
                buffer->format != frame->format || !buffer->data[0])) {
    ff::av_frame_unref(buffer);
    buffer->width = frame->width;
    buffer->height = frame->height;
    buffer->format = frame->format;
    ready = ff::av_frame_get_buffer(buffer, 0) >= 0;
  } else if (ready) {
    // The encoder may still hold the previous picture.
    ready = ff::av_frame_make_writable(buffer) >= 0;
  }
  if (!ready) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return frame;
  }
  // The picture handed on is a fresh reference to the buffer with this picture's properties;
  // copying them into the long-lived buffer frame would pile up side data picture by picture.
  if (ff::av_frame_ref(picture, buffer) < 0) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return frame;
  }
  ff::av_frame_copy_props(picture, frame);
  // The frame hook writes the whole picture back; only a picture it leaves alone is copied.
  const bool hooking = hookActive_;
  if (!hooking || !RunFrameHook(frame, picture, pts))
    ff::av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(frame->data),
                      frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                      frame->height);
  if (!hooking && plugins) {
    Picture planes{};
    for (int i = 0; i < 4; ++i) {
      planes.data[i] = picture->data[i];
      planes.linesize[i] = picture->linesize[i];
    }
    videoHooks_->Process(planes, picture->format, picture->width, picture->height, pts);
  }
  return picture;
}

bool TCustomFFmpeg::RunFrameHook(const AVFrame* source, AVFrame* picture, int64_t pts) {
  if (!hookConverter_)
    hookConverter_ = std::make_unique<TPictureConverter>();
  if (!hookConverter_->PictureToBitmap(source->data, source->linesize,
                                       static_cast<AVPixelFormat>(source->format), source->width,
                                       source->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    StopHook();
    return false;
  }
  THookInfo info;
  info.TaskIndex = taskIndex_;
  info.Bitmap = &hookConverter_->Bitmap();
  info.FrameNumber = frameCounter_;
  info.PTS = pts;
  info.Update = true;
  info.StopHook = false;
  bool taken = true;
  try {
    taken = onHook_(info);
  } catch (const std::exception& e) {
    FFLogger().Log(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
    info.Update = false;
  } catch (...) {
    FFLogger().Log(this, llError, "Error occurs OnCustomHook: unknown exception");
    info.Update = false;
  }
  if (!taken) {
    StopHook();
    return false;
  }
  if (info.Update && !hookConverter_->BitmapToPicture(picture->data, picture->linesize)) {
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
    StopHook();
    return false;
  }
  if (info.StopHook)
    StopHook();
  return info.Update;
}

void TCustomFFmpeg::SetPreviewFlags(int flags) {
  std::unique_lock<std::mutex> lock = LockPreviews();
  previewFlags_ = flags;
  if (!(flags & PreviewWindow))
    previewer_.reset();
}

void TCustomFFmpeg::SetPreviewFlag(int flag, bool on) {
  std::unique_lock<std::mutex> lock = LockPreviews();
  const int flags =
      on ? previewFlags_.fetch_or(flag) | flag : previewFlags_.fetch_and(~flag) & ~flag;
  if (!(flags & PreviewWindow))
    previewer_.reset();
}

void TCustomFFmpeg::ShowPreview(const AVFrame* picture, const AVCodecContext* encoder) {
  if (!previewFlags_.load())
    return;
  if (lastPreviewTime_ != INT64_MIN && SteadyMicroseconds() - lastPreviewTime_ < PreviewInterval)
    return;
  std::unique_lock<std::mutex> lock = LockPreviews();
  const int flags = previewFlags_.load();
  const bool toHandler = (flags & PreviewPicture) && onPreview_;
  if (!toHandler && !(flags & PreviewWindow))
    return;
  if (!previewConverter_)
    previewConverter_ = std::make_unique<TPictureConverter>();
  const int64_t pts = picture->pts == AV_NOPTS_VALUE
                          ? UnsetTime
                          : ff::av_rescale_q(picture->pts, encoder->time_base, AV_TIME_BASE_Q);
  if (!previewConverter_->PictureToBitmap(picture->data, picture->linesize,
                                          static_cast<AVPixelFormat>(picture->format),
                                          picture->width, picture->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    previewFlags_.fetch_and(toHandler ? ~PreviewPicture : ~PreviewWindow);
  } else if (toHandler) {
    TPreviewInfo info;
    info.TaskIndex = taskIndex_;
    info.Bitmap = &previewConverter_->Bitmap();
    info.FrameNumber = frameCounter_;
    info.PTS = pts;
    onPreview_(info);
  } else {
    if (!previewer_)
      previewer_ = std::make_unique<TPreviewer>();
    // A closed window (or none to show) ends this task's previews.
    if (!previewer_->Show(previewConverter_->Bitmap(), frameCounter_, pts))
      previewFlags_.fetch_and(~PreviewWindow);
  }
  // Taken after the handler, so that previews start at least an interval apart.
  lastPreviewTime_ = SteadyMicroseconds();
}

void TCustomFFmpeg::StopHook() {
  hookActive_ = false;
  State().UsingVhook = false;
}

void TCustomFFmpeg::WriteEncoded(TOutputStream& ost, AVPacket* packet) {
  ff::av_packet_rescale_ts(packet, ost.Encoder->time_base, ost.Stream->time_base);
  if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO)
    audioSize_ += packet->size;
  const int64_t end =
      (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) + packet->duration;
  if (end > ost.CopiedEnd)
    ost.CopiedEnd = end;
  ost.Writer->Write(packet, State().ExitOnError);
}

void TCustomFFmpeg::WriteVideoStats(TOutputStream& ost, int codedSize) {
  if (!ost.Video)
    return;
  const TVideoOutput& video = *ost.Video;
  const AVCodecContext* enc = ost.Encoder.get();
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO)
    return;
  if (!vstats_) {
    vstats_.reset(std::fopen(State().VstatsFileName->c_str(), "w"));
    if (!vstats_)
      throw FFmpegException("fopen fail: " + *State().VstatsFileName);
  }
  FILE* out = vstats_.get();
  std::fprintf(out, "frame= %5d q= %2.1f ", video.FrameNumber(), video.LastQuality() / 118.0);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(out, "PSNR= %6.2f ",
                 -10.0 * std::log10(video.LastError(0) /
                                    (double(enc->width) * enc->height * 255.0 * 255.0)));
  std::fprintf(out, "f_size= %6d ", codedSize);
  const double timeBase = av_q2d(enc->time_base);
  const double t = std::max(0.01, static_cast<double>(video.SyncOpts()) * timeBase);
  std::fprintf(out, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               videoCounters_.VideoSize / 1024.0, t, codedSize * 8 / timeBase / 1000.0,
               videoCounters_.VideoSize * 8 / t / 1000.0);
  std::fprintf(out, "type= %c\n",
               ff::av_get_picture_type_char(static_cast<AVPictureType>(video.LastPictType())));
}

void TCustomFFmpeg::FlushEncoders(TInputStream& ist) {
  const int index = InputStreamIndex(ist);
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    if (ost.SourceIndex != index || !ost.EncodingNeeded)
      continue;
    switch (ost.Encoder->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        ost.Audio->Flush();
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (ost.Video)
          ost.Video->Flush();
        break;
      default:
        break;
    }
  }
}

void TCustomFFmpeg::StreamCopy(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  const TOptionState& st = State();
  if (!ost.CopiedFrames && !(packet->flags & AV_PKT_FLAG_KEY) && !st.CopyInitialNonKeyframes)
    return;
  const AVRational in = ist.Stream->time_base;
  const AVRational out = ost.Stream->time_base;
  const int64_t startOffset = ff::av_rescale_q(st.StartTime, AV_TIME_BASE_Q, out);
  AVPacketPtr copy(ff::av_packet_alloc());
  if (ff::av_packet_ref(copy.get(), packet) < 0)
    throw FFmpegException("av_packet_ref failed");
  copy->pts = packet->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->pts, in, out) - startOffset
                                            : AV_NOPTS_VALUE;
  copy->dts = (packet->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, out)
                                             : ff::av_rescale_q(packet->dts, in, out)) -
              startOffset;
  copy->duration = ff::av_rescale_q(packet->duration, in, out);
  if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    videoCounters_.VideoSize += packet->size;
    ++ost.FrameNumber;
  } else if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    audioSize_ += packet->size;
  }
  const int64_t end = copy->dts + copy->duration;
  if (end > ost.CopiedEnd)
    ost.CopiedEnd = end;
  ost.Writer->Write(copy.get(), st.ExitOnError);
  ++ost.CopiedFrames;
}

void TCustomFFmpeg::ProcessSubtitle(TInputStream& ist, AVSubtitle& subtitle, int64_t packetPts) {
  const TOptionState& st = State();
  if (packetPts == AV_NOPTS_VALUE) {
    if (st.ExitOnError)
      throw FFmpegException("Subtitle packets must have a pts");
    FFLogger().Log(this, llError, "Subtitle packets must have a pts");
    return;
  }
  if (st.StartTime != 0 && ist.Pts < st.StartTime)
    return;
  const int index = InputStreamIndex(ist);
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    if (ost.SourceIndex != index || !ost.EncodingNeeded)
      continue;
    if (ost.SubtitleBuffer.empty())
      ost.SubtitleBuffer.resize(1024 * 1024);
    AVCodecContext* enc = ost.Encoder.get();
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int64_t basePts =
        ff::av_rescale_q(packetPts, ist.Stream->time_base, AV_TIME_BASE_Q) - st.StartTime;
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
      AVSubtitle sub = subtitle;
      sub.pts = basePts + static_cast<int64_t>(sub.start_display_time) * 1000;
      sub.end_display_time -= sub.start_display_time;
      sub.start_display_time = 0;
      if (dvb && i == 1)
        sub.num_rects = 0;
      const int size = ff::avcodec_encode_subtitle(
          enc, ost.SubtitleBuffer.data(), static_cast<int>(ost.SubtitleBuffer.size()), &sub);
      if (size < 0)
        throw FFmpegException("Subtitle encoding failed");
      AVPacketPtr packet(ff::av_packet_alloc());
      if (ff::av_new_packet(packet.get(), size) < 0)
        throw FFmpegException("Subtitle encoding failed");
      std::memcpy(packet->data, ost.SubtitleBuffer.data(), size);
      packet->pts = ff::av_rescale_q(sub.pts, AV_TIME_BASE_Q, ost.Stream->time_base);
      packet->duration =
          ff::av_rescale_q(sub.end_display_time, AVRational{1, 1000}, ost.Stream->time_base);
      if (dvb && i == 1)
        packet->pts += ff::av_rescale_q(90 * static_cast<int64_t>(sub.end_display_time),
                                        AVRational{1, 90000}, ost.Stream->time_base);
      packet->dts = packet->pts;
      const int64_t end = packet->pts + packet->duration;
      if (end > ost.CopiedEnd)
        ost.CopiedEnd = end;
      ost.Writer->Write(packet.get(), st.ExitOnError);
    }
  }
}

void TCustomFFmpeg::Report(int fileIndex, bool last) {
  const TOptionState& st = State();
  TReportInput input;
  if (!outputs_.empty()) {
    AVIOContext* pb = outputs_[0]->Context->pb;
    if (pb) {
      int64_t size = ff::avio_size(pb);
      if (size <= 0)
        size = ff::avio_seek(pb, 0, SEEK_CUR);
      input.TotalSize = std::max<int64_t>(size, 0);
    }
  }
  for (const auto& ostPtr : outputStreams_) {
    TReportStream stream;
    stream.Video = ostPtr->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    stream.Copied = ostPtr->Copy;
    stream.FrameNumber = ostPtr->Video ? ostPtr->Video->FrameNumber() : ostPtr->FrameNumber;
    stream.Quality = ostPtr->Video ? ostPtr->Video->LastQuality() : 0.0f;
    stream.CurrentTime = CurrentTime(*ostPtr);
    const AVCodecContext* enc = ostPtr->Encoder.get();
    if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
      stream.Psnr = true;
      stream.Width = enc->width;
      stream.Height = enc->height;
      for (int p = 0; p < 3; ++p)
        stream.Error[p] = last || !ostPtr->Video ? static_cast<double>(enc->error[p])
                                                 : ostPtr->Video->LastError(p);
    }
    input.Streams.push_back(stream);
  }
  input.Elapsed = (ff::av_gettime() - timerStart_) / 1000000.0;
  input.Last = last;
  input.FramesDup = videoCounters_.FramesDup;
  input.FramesDrop = videoCounters_.FramesDrop;
  input.VideoSize = videoCounters_.VideoSize;
  input.AudioSize = audioSize_;
  input.ExtraSize = extraSize_;
  input.WithSizePart = onProgress_ || st.Verbose > 0 || last;
  static std::mutex histogramLock;  // the histogram is shared by every task of the process
  static std::array<int, 52> histogram{};
  std::unique_lock<std::mutex> histogramGuard(histogramLock, std::defer_lock);
  if (st.QpHistogram) {
    histogramGuard.lock();
    input.QpHistogram = &histogram;
  }
  TProgressReport report = MakeProgressReport(input);
  if (histogramGuard.owns_lock())
    histogramGuard.unlock();
  {
    std::lock_guard<std::mutex> lock(textLock_);
    lastReportLine_ = report.Line;
  }
  if (videoCounters_.ReportAfterDupDrop && st.Verbose >= 0 && onProgress_) {
    videoCounters_.ReportAfterDupDrop = false;
    FFLogger().Log(this, llVerbose, report.Line);
  }
  if (onProgress_) {
    report.Info.TaskIndex = taskIndex_;
    report.Info.FileIndex = fileIndex;
    report.Info.TotalDuration = totalDuration_;
    onProgress_(*this, report.Info);
  } else if (st.Verbose >= 0) {
    FFLogger().Log(this, llVerbose, report.Line);
  }
  if (last && st.Verbose >= 0)
    FFLogger().Log(this, llVerbose, report.SummaryLine);
}

void TCustomFFmpeg::CloseCodecs() {
  std::lock_guard<std::mutex> lock(CodecLock());
  for (auto& ost : outputStreams_) {
    ost->Audio.reset();
    ost->Video.reset();
    ost->Encoder.reset();
  }
  for (auto& ist : inputStreams_)
    ist->Decoder.reset();
}

void TCustomFFmpeg::Run() {
  working_ = true;
  finished_ = false;
  terminated_ = false;
  frameCounter_ = 0;
  hookActive_ = static_cast<bool>(onHook_);
  auto step = [this](auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      FFLogger().Log(this, llVerbose, e.what());
      exception_ = true;
      std::lock_guard<std::mutex> lock(textLock_);
      exceptionMsg_ = e.what();
    }
  };
  step([this] { Transcode(); });
  step([this] { CloseCodecs(); });
  step([this] { Release(); });
  Terminate();
}

void TCustomFFmpeg::Terminate() {
  working_ = false;
  terminated_ = true;
  if (onTerminate_)
    onTerminate_(*this);
}

void TCustomFFmpeg::Release() {
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    for (auto& ost : outputStreams_) {
      ost->Audio.reset();
      ost->Encoder.reset();
    }
    for (auto& ist : inputStreams_)
      ist->Decoder.reset();
  }
  outputStreams_.clear();
  inputStreams_.clear();
  for (auto& output : outputs_) {
    // A run that failed after its headers still closes its files properly, so that what was
    // written stays readable.
    if (output->HeaderWritten && !output->TrailerWritten) {
      output->TrailerWritten = true;
      if (ff::av_write_trailer(output->Context.get()) < 0)
        output->Broken = true;
    }
    const QString name = output->FileName;
    if (output->Context && output->Context->pb && output->Context->pb->error < 0)
      output->Broken = true;
    output->Context.reset();
    output->Io.reset();
    // An output that received nothing is not left behind, nor one that could not be finished
    // (a full disk): it would look like a finished file that no player opens.
    if (output->Created && (output->Broken || FileSizeOf(name) == 0))
      QFile::remove(name);
  }
  outputs_.clear();
  inputs_.clear();
  packet_.reset();
  frame_.reset();
  vstats_.reset();
  hookOut_.reset();
  hookFrame_.reset();
  hookConverter_.reset();
  {
    std::unique_lock<std::mutex> lock = LockPreviews();
    previewer_.reset();
    previewConverter_.reset();
  }
  lastPreviewTime_ = INT64_MIN;
  currentPart_ = 0;
  if (videoHooks_)
    videoHooks_->Release();
  audioSize_ = extraSize_ = 0;
  videoCounters_ = TVideoCounters{};
}
