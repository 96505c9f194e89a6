#include "media/engine/CustomFFmpeg.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/SubtitleChoice.h"
#include "media/engine/TranscodeRun.h"
#include "media/engine/UnicodeProtocol.h"

// Creating the outputs: the muxer, the streams it gets from the options (video, audio,
// subtitles, a cover), its metadata and its file.

namespace {

AVRational NearestAspect(double value) {
  AVRational q{0, 1};
  if (value > 0)
    ff::av_reduce(&q.num, &q.den, std::llround(value * 255 * 255), 255 * 255, 255);
  return q;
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

// One file on disk whatever its names: a hard link, a symbolic link, a bind mount, a case
// variant on a share that ignores case and every spelling of the path lead to the same device
// and inode. False when either is not there.
bool SameFileOnDisk(const QString& a, const QString& b) {
  struct stat first {
  }, second{};
  return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

int TCustomFFmpeg::SetOutputFile(const QString& fileName, bool join) {
  TOptionState& st = State();
  if (joinMode_) {
    errMsg_ = "Cannot join more than one output file.";
    return -1;
  }
  if (run_->Outputs.size() >= static_cast<size_t>(MaxFiles)) {
    errMsg_ = FormatText("max output files %d reached", MaxFiles);
    return -1;
  }
  // Never write over a file this task reads, checked before the output is opened for writing.
  const QString target = QFileInfo(fileName).absoluteFilePath();
  for (const auto& input : run_->Inputs) {
    const QFileInfo source(input->FileName);
    if (source.exists() &&
        (source.absoluteFilePath() == target || SameFileOnDisk(input->FileName, fileName))) {
      errMsg_ = FormatText("Output file '%s' is the same as an input file", Utf8(fileName).c_str());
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
      errMsg_ = FormatText("Requested output format '%s' is not a suitable output format",
                           st.FileFormat.c_str());
      return -1;
    }
    st.FileFormat.clear();
  } else {
    // The extension decides; the unicode prefix does not hide it.
    format = ff::av_guess_format(nullptr, libName.c_str(), nullptr);
    if (!format) {
      errMsg_ = FormatText("Unable to find a suitable output format for '%s'", libName.c_str());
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
  run_->Outputs.push_back(std::move(output));
  const size_t streamsBefore = run_->OutputStreams.size();
  auto fail = [&](const std::string& message) {
    errMsg_ = message;
    run_->OutputStreams.resize(streamsBefore);
    run_->Outputs.pop_back();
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
  const AVStream* firstSubtitle = nullptr;
  int firstSubtitleFile = 0;
  if (!run_->Inputs.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    for (const auto& input : run_->Inputs) {
      for (unsigned i = 0; i < input->Context->nb_streams; ++i) {
        switch (input->Context->streams[i]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            hasVideo = hasVideo || !IsAttachedPicture(input->Context->streams[i]);
            break;
          case AVMEDIA_TYPE_AUDIO:
            hasAudio = true;
            break;
          case AVMEDIA_TYPE_SUBTITLE:
            if (!hasSubtitle) {
              firstSubtitle = input->Context->streams[i];
              firstSubtitleFile = static_cast<int>(&input - run_->Inputs.data());
            }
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
    // Whether a source's subtitles can be carried is decided below, whatever the muxer's default.
    useSubtitle = hasSubtitle;
  }
  if (st.AudioDisable)
    useAudio = false;
  if (st.VideoDisable)
    useVideo = false;
  if (st.SubtitleDisable)
    useSubtitle = false;
  if (useSubtitle && firstSubtitle)
    useSubtitle = ChooseSubtitles(firstSubtitleFile, *firstSubtitle, *format);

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
    const int opened = createFiles_ ? OpenOutputWithUnicode(ctx, libName, run_->Outputs.back()->Io)
                                    : CheckWritable(fileName, libName);
    if (opened < 0)
      return fail(ErrorText(Utf8(fileName), opened));
    run_->Outputs.back()->Created = createFiles_;
  }

  ctx->max_delay = static_cast<int>(st.MuxMaxDelay * 1000000);
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  parser_.Context().CopyTo(ctx, AV_OPT_FLAG_ENCODING_PARAM, &run_->Outputs.back()->MuxerOptions);
  // -1 is the muxer's value for playing once (a GIF without its loop extension).
  if (ctx->priv_data && ff::av_opt_find(ctx->priv_data, "loop", nullptr, 0, 0))
    ff::av_opt_set_int(ctx->priv_data, "loop", st.LoopOutput, 0);
  st.StreamIdMap.fill(0);

  if (join && run_->Inputs.size() > 1) {
    joinMode_ = true;
    int64_t sum = 0;
    for (const auto& input : run_->Inputs)
      if (input->Context->duration != AV_NOPTS_VALUE && input->Context->duration > 0)
        sum += input->Context->duration;
    // A duration given by option still says how long the output will be.
    if (st.RecordingTime == INT64_MAX)
      totalDuration_ = sum > 0 ? sum : -1;
  }
  return static_cast<int>(run_->Outputs.size());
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
  ost->FileIndex = static_cast<int>(run_->Outputs.size()) - 1;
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
  for (size_t f = 0; f < run_->Inputs.size(); ++f) {
    const AVFormatContext* input = run_->Inputs[f]->Context.get();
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
      run_->OutputStreams.push_back(std::move(ost));
      return;
    }
  }
}

bool TCustomFFmpeg::ChooseSubtitles(int fileIndex, const AVStream& source,
                                    const AVOutputFormat& muxer) {
  TOptionState& st = State();
  const std::string name = st.SubtitleCodecName.value_or(std::string());
  const AVCodec* encoder = name.empty() ? nullptr : ff::avcodec_find_encoder_by_name(name.c_str());
  const TSubtitleChoice choice = ChooseSubtitleCarriage(source.codecpar->codec_id, &muxer,
                                                        st.SubtitleStreamCopy, encoder, name);
  if (choice.Carried) {
    st.SubtitleStreamCopy = choice.Copy;
    // The MP4 family names no subtitle codec of its own: the one chosen is asked for.
    if (choice.Encoder && name.empty() && muxer.subtitle_codec == AV_CODEC_ID_NONE)
      st.SubtitleCodecName = choice.Encoder->name;
    return true;
  }
  // Said once, when the output is made for the run (not when its options are only checked).
  if (createFiles_)
    FFLogger().Log(this, llWarning,
                   FormatText("Subtitle stream #%d.%d left out: %s", fileIndex, source.index,
                              choice.Reason.c_str()));
  // The choices of this kind were for this stream, as when it is made.
  st.SubtitleCodecName.reset();
  st.SubtitleStreamCopy = false;
  return false;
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
  run_->OutputStreams.push_back(std::move(ost));
  // The choices of this kind were for this stream; the next one starts from the defaults.
  disable = false;
  codecName.reset();
  streamCopy = false;
}
