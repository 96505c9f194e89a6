/*
 * Opens one input per SetInputFile call with the per-input options gathered in the shared option
 * state, then clears them so the next input starts from defaults. While opening, it records each
 * stream's forced decoder and writes the video and audio stream properties back into the option
 * state for the outputs. It also fixes the file's time-stamp offset and start cut.
 * BuildInputStreams runs afterwards, at the start of a run: it flattens every file's streams into
 * one table and stores each file's first index, which InputStreamIndex and the read loop use to
 * find a packet's stream.
 */
#include "media/engine/CustomFFmpeg.h"

#include <cstdint>
#include <mutex>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/TranscodeRun.h"
#include "media/engine/UnicodeProtocol.h"

// Opening the inputs: the demuxer with its options and the forced decoders, the program, the
// stream analysis, the start seek, and what the inputs tell the options of the outputs; then, at
// the start of a run, the table of input streams.

void TCustomFFmpeg::ClearInputOptions() {
  // Runs after every SetInputFile, whether it succeeded or failed, so these choices apply only to
  // the input they were given for.
  TOptionState& st = State();
  st.VideoChannel = 0;
  st.VideoCodecName.reset();
  st.AudioCodecName.reset();
  st.SubtitleCodecName.reset();
  st.AutoRotate = true;
}

bool TCustomFFmpeg::SetInputFile(const QString& fileName) {
  TOptionState& st = State();
  // Each refusal stores its message, clears the per-input options and returns false.
  auto abandon = [&](const std::string& message) {
    errMsg_ = message;
    ClearInputOptions();
    return false;
  };
  if (run_->Inputs.size() >= static_cast<size_t>(MaxFiles))
    return abandon(FormatText("max input files %d reached", MaxFiles));

  const AVInputFormat* format = nullptr;
  if (!st.FileFormat.empty()) {
    format = ff::av_find_input_format(st.FileFormat.c_str());
    if (!format)
      return abandon(FormatText("Unknown input format: \"%s\"", st.FileFormat.c_str()));
    st.FileFormat.clear();
  }
  if (const std::string reason = NotAFileReason(fileName, format != nullptr); !reason.empty())
    return abandon(reason);

  // Demuxer parameters: what a raw input cannot tell by itself.
  AVDictionary* raw = nullptr;
  // Sample rate and channels are always passed; options the demuxer does not take stay unused in
  // the dictionary.
  ff::av_dict_set(&raw, "sample_rate", std::to_string(st.AudioSampleRate).c_str(), 0);
  ff::av_dict_set(&raw, "channels", std::to_string(st.AudioChannels).c_str(), 0);
  // Rate and size are passed only when both parts are non-zero, e.g. "25/1" and "640x480".
  if (st.FrameRate.den && st.FrameRate.num)
    ff::av_dict_set(&raw, "framerate",
                    FormatText("%d/%d", st.FrameRate.num, st.FrameRate.den).c_str(), 0);
  if (st.FrameWidth && st.FrameHeight)
    ff::av_dict_set(&raw, "video_size", FormatText("%dx%d", st.FrameWidth, st.FrameHeight).c_str(),
                    0);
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
    // The dictionary leaves the smart pointer while raw calls may replace it through its address.
    // It goes back at the end, so it is freed on every later return.
    AVDictionary* dict = options.release();
    parser_.Context().CopyTo(scratch.get(), AV_OPT_FLAG_DECODING_PARAM, &dict);
    AVFormatContext* set = parser_.Context().FormatSet();
    // Each named option that the format option set knows as a decoding parameter is read back as
    // text and added for the open. av_opt_get allocates that text, hence the av_free.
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

  // Held only by this pointer until it is pushed into Inputs, so a refusal from here on frees it
  // together with its context and I/O.
  auto input = std::make_unique<TInputFile>();
  input->FileName = fileName;
  const int strict = parser_.Context().CodecSet(AVMEDIA_TYPE_VIDEO)->strict_std_compliance;
  const AVCodec* videoDecoder = nullptr;
  const AVCodec* audioDecoder = nullptr;
  const AVCodec* subtitleDecoder = nullptr;
  // The false argument asks for decoders; on a failed lookup, abandon passes on whatever errMsg_
  // then holds.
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
  // On return the dictionary holds what the demuxer did not consume; it goes back into options so
  // it is freed.
  const int opened = OpenInputWithUnicode(libName, format, &dict, &ctx, input->Io);
  options.reset(dict);
  if (opened < 0)
    return abandon(ErrorText(Utf8(fileName), opened));
  input->Context.reset(ctx);
  // Non-blocking reads make av_read_frame answer EAGAIN instead of waiting; the read loop then
  // marks the input NoPacket.
  ctx->flags |= AVFMT_FLAG_NONBLOCK;

  // Example: with ProgramId 3, every stream and every other program is discarded, then the streams
  // listed by program 3 are switched back on. The id is consumed only when it is found.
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
          FormatText("%s: could not find codec parameters", Utf8(fileName).c_str());
      FFLogger().Log(this, llVerbose, text);
      return abandon(text);
    }
  }

  // The start is counted from the file's first moment. A negative start time only marks sound
  // that the decoder skips (an encoder's priming samples): players show the file from 0 on.
  int64_t timestamp = st.StartTime;
  // Example: StartTime 10 s on a file whose first moment is 1.4 s targets 11.4 s. A negative
  // start_time adds nothing.
  if (ctx->start_time != AV_NOPTS_VALUE && ctx->start_time > 0)
    timestamp += ctx->start_time;
  const bool seeking = st.StartTime != 0;
  if (seeking) {
    // The window from INT64_MIN to the target lets the seek land at or before it. A failure is
    // only logged, and the start is consumed either way.
    if (ff::avformat_seek_file(ctx, -1, INT64_MIN, timestamp, timestamp, 0) < 0 && st.Verbose > 0)
      FFLogger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f",
                        Utf8(fileName).c_str(), timestamp / 1000000.0);
    st.StartTime = 0;
  }

  // ForcedDecoders gets one entry per stream, null for data, attachment and unknown streams, so it
  // stays aligned with stream indexes.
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
        // Each non-cover video stream overwrites these values, so with several the last wins. A
        // turn that swaps sides stores 1920x1080 as 1080 wide, 1920 high.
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
        // The stream's aspect ratio takes precedence over the codec's. Example: 1920x1080 at SAR
        // 1:1 gives 1.78, or 0.56 when the sides swap.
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
        // Only a native-order layout has a bit mask; any other order stores 0 and keeps just the
        // channel count.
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
  // Without CopyTs the seek target becomes 0 on the output time line. Example: target 11.4 s with
  // InputTsOffset 0 gives TsOffset -11.4 s and CutTime 0.
  input->TsOffset = st.InputTsOffset - (st.CopyTs ? 0 : timestamp);
  input->AutoRotate = st.AutoRotate;
  if (seeking)
    input->CutTime = timestamp + input->TsOffset;
  if (st.Verbose >= 0)
    ff::av_dump_format(ctx, static_cast<int>(run_->Inputs.size()), libName.c_str(), 0);
  run_->Inputs.push_back(std::move(input));
  ClearInputOptions();
  return true;
}

// Flat index into InputStreams; valid only once BuildInputStreams has set FirstStream.
int TCustomFFmpeg::InputStreamIndex(const TInputStream& ist) const {
  return run_->Inputs[ist.FileIndex]->FirstStream + ist.StreamIndex;
}

// Example: files with 3 and 2 streams get FirstStream 0 and 3, so stream 1 of the second file is
// entry 4. The end and try-again flags are reset for the new run.
void TCustomFFmpeg::BuildInputStreams() {
  run_->InputStreams.clear();
  const int64_t now = ff::av_gettime();
  for (size_t f = 0; f < run_->Inputs.size(); ++f) {
    TInputFile& input = *run_->Inputs[f];
    input.FirstStream = static_cast<int>(run_->InputStreams.size());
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
      run_->InputStreams.push_back(std::move(ist));
    }
  }
}
