/*
 * Builds the encoders and decoders of a transcode run and wires each output stream either to a
 * plain packet copy or to an encode path. NewEncoderContext runs as output streams are made;
 * SetUpCopy or SetUpEncoding then prepares each stream, with OpenPicturePath building the video
 * path. SetUpEncoding marks the input streams that OpenDecoders later opens. OpenEncoders copies a
 * decoder's subtitle header only when that decoder already exists, so OpenDecoders has to run
 * first. Both open calls are serialised through CodecLock.
 */
#include "media/engine/CustomFFmpeg.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/H264Level.h"
#include "media/engine/SliceJobs.h"
#include "media/engine/TranscodeRun.h"

// The codecs of a run: the encoder contexts made with the output streams, the copy or encoding
// set-up of each output stream, the picture path, and the opening of encoders and decoders.

namespace {

// The "threads" option: 0 lets the library choose one thread per core. Frame threading where the
// codec has it, slice threading otherwise; codecs with neither stay on one thread.
void UseCodecThreads(AVCodecContext* codec, int count) {
  codec->thread_count = count;
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace

// Picks the encoder either by name or by the muxer's guess, allocates a context owned by
// ost.Encoder, and fills it from the generic options. The returned pointer stays owned by ost.
AVCodecContext* TCustomFFmpeg::NewEncoderContext(AVFormatContext* muxer, AVStream* stream,
                                                 AVMediaType type,
                                                 const std::optional<std::string>& codecName,
                                                 TOutputStream& ost) {
  // The strictness set for this media type's options is passed to the lookup by name.
  const int strict = parser_.Context().CodecSet(type)->strict_std_compliance;
  const AVCodec* codec = nullptr;
  if (codecName) {
    if (!FindCodec(*codecName, type, true, strict, codec))
      throw FFmpegException(errMsg_);
  } else {
    // With no name given, the muxer's default codec for this type is guessed from its format and
    // the output URL.
    const AVCodecID id = ff::av_guess_codec(muxer->oformat, nullptr, muxer->url, nullptr, type);
    codec = ff::avcodec_find_encoder(id);
    if (!codec)
      throw FFmpegException(FormatText(
          "Encoder (codec id %d) not found for output stream #%d.%d (%s)", id,
          static_cast<int>(run_->Outputs.size()) - 1, stream->index, MediaTypeName(type).c_str()));
  }
  ost.Codec = codec;
  ost.Encoder.reset(ff::avcodec_alloc_context3(codec));
  if (!ost.Encoder)
    throw FFmpegException("avcodec_alloc_context failed");
  // Any type other than video or audio counts as subtitle here.
  const int typeFlag = type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                       : type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                    : AV_OPT_FLAG_SUBTITLE_PARAM;
  // Options matching the type and encoding flags go into the context or into EncoderOptions, the
  // dictionary that OpenEncoders later hands to avcodec_open2.
  parser_.Context().CopyTo(ost.Encoder.get(), typeFlag | AV_OPT_FLAG_ENCODING_PARAM,
                           &ost.EncoderOptions);
  UseCodecThreads(ost.Encoder.get(), State().ThreadCount);
  return ost.Encoder.get();
}

void TCustomFFmpeg::SetUpCopy(TOutputStream& ost, TInputStream& ist) {
  const TOptionState& st = State();
  AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  // Read before the parameter copy overwrites it, so a tag set by option survives.
  const uint32_t tagOption = out->codec_tag;
  // Any volume other than 256 counts as a change, which would need decoded samples.
  if (in->codec_type == AVMEDIA_TYPE_AUDIO && st.AudioVolume != 256)
    throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
  if (in->codec_type != AVMEDIA_TYPE_AUDIO && in->codec_type != AVMEDIA_TYPE_VIDEO &&
      in->codec_type != AVMEDIA_TYPE_SUBTITLE)
    throw FFmpegException("invalid codec_type of output stream");
  // The output's own aspect, used only when the input stream has none.
  const AVRational sar = ost.Stream->sample_aspect_ratio;
  if (ff::avcodec_parameters_copy(out, in) < 0)
    throw FFmpegException("av_mallocz fail");
  // A tag is kept when the muxer has no tag table, or its table maps the tag to the same codec,
  // or it has no tag for the codec at all.
  const AVOutputFormat* format = run_->Outputs[ost.FileIndex]->Context->oformat;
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
    // The matrix is copied byte for byte, together with its stored size.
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
  // One turner per input stream, created on first use and shared by every output fed from it.
  if (run_->Inputs[ist.FileIndex]->AutoRotate && !turn.None()) {
    if (!ist.Turner)
      ist.Turner = std::make_unique<TPictureTurner>(turn);
    // If the turner cannot open, a 90° turn still swaps the sides so the chain sees the upright
    // size: 1920x1080 becomes 1080x1920.
    if (ist.Turner->Open(in->width, in->height, in->format, in->sample_aspect_ratio)) {
      setup.InWidth = ist.Turner->OutWidth();
      setup.InHeight = ist.Turner->OutHeight();
      setup.InFormat = static_cast<AVPixelFormat>(ist.Turner->OutFormat());
    } else if (turn.SwapsSides()) {
      std::swap(setup.InWidth, setup.InHeight);
    }
    // Swapped sides invert the pixel shape, so 4:3 pixels become 3:4; a zero numerator means
    // unknown and is left as is.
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
  setup.StreamLabel = FormatText("#%d.%d", ist.FileIndex, ist.StreamIndex);
  // A stream that already has a video output keeps its encoder and sinks; only the source side is
  // rebuilt.
  if (ost.Video) {
    ost.Video->ChangeSource(setup, useFilters_, st.VideoFilters);
    return;
  }
  TVideoOutputSettings settings;
  settings.VideoSync = st.VideoSync;
  settings.MuxerVariableFps =
      (run_->Outputs[ost.FileIndex]->Context->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
  settings.MaxFrames = st.MaxFrames[mfVideo];
  settings.TopFieldFirst = st.TopFieldFirst;
  settings.SameQuality = st.SameQuality;
  settings.Verbose = st.Verbose;
  // The counters are shared by the whole run, and break_ lets the output see a stop request.
  ost.Video = std::make_unique<TVideoOutput>(enc, settings, run_->VideoCounters, break_);
  ost.Video->Open(setup, useFilters_, st.VideoFilters);
}

void TCustomFFmpeg::SetUpEncoding(TOutputStream& ost, TInputStream& ist) {
  const TOptionState& st = State();
  AVCodecContext* enc = ost.Encoder.get();
  // A damaged stream can leave the analysis without a format or size; the scaler and the
  // resampler must never be given "none", so such a stream fails the task here.
  const AVCodecParameters* in = ist.Stream->codecpar;
  // A negative format is the library's "none" value for both pixel and sample formats.
  const bool unknownVideo = in->format < 0 || in->width <= 0 || in->height <= 0;
  const bool unknownAudio =
      in->format < 0 || in->sample_rate <= 0 || in->ch_layout.nb_channels <= 0;
  if ((enc->codec_type == AVMEDIA_TYPE_VIDEO && unknownVideo) ||
      (enc->codec_type == AVMEDIA_TYPE_AUDIO && unknownAudio))
    throw FFmpegException(FormatText(
        "%s: input stream #%d.%d (%s) has an unknown %s, it cannot be converted (damaged file?)",
        Utf8(run_->Inputs[ist.FileIndex]->FileName).c_str(), ist.FileIndex, ist.StreamIndex,
        MediaTypeName(enc->codec_type).c_str(),
        enc->codec_type == AVMEDIA_TYPE_VIDEO
            ? (in->format < 0 ? "picture format" : "picture size")
            : (in->format < 0 ? "sample format" : "sample rate or channel count")));
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (enc->pix_fmt == AV_PIX_FMT_NONE)
      throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
    // The picture path takes the encoder's pix_fmt as its output format, hence the check above.
    OpenPicturePath(ost, ist);
  }
  // A width already set by option is kept unchanged.
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && enc->width <= 0) {
    // Picture subtitles are drawn on a canvas: the stream's own, else its file's picture size.
    enc->width = in->width;
    enc->height = in->height;
    const AVFormatContext* source = run_->Inputs[ist.FileIndex]->Context.get();
    // The loop stops at the first video stream with a positive width. Example: with audio first
    // and then a 720x576 video stream, the canvas becomes 720x576. If no such stream exists, the
    // width stays unset.
    for (unsigned i = 0; i < source->nb_streams && enc->width <= 0; ++i) {
      const AVCodecParameters* picture = source->streams[i]->codecpar;
      if (picture->codec_type == AVMEDIA_TYPE_VIDEO && picture->width > 0) {
        enc->width = picture->width;
        enc->height = picture->height;
      }
    }
  }
  // OpenDecoders opens only input streams marked here.
  ist.DecodingNeeded = true;
  ost.EncodingNeeded = true;

  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    // The name uses this stream's position in the run's output list: position 2 with no prefix
    // given gives "ffmpeg2pass-2.log".
    const int position =
        static_cast<int>(std::find_if(run_->OutputStreams.begin(), run_->OutputStreams.end(),
                                      [&](const auto& other) { return other.get() == &ost; }) -
                         run_->OutputStreams.begin());
    std::string logName = (st.PassLogFile.empty() ? std::string("ffmpeg2pass") : st.PassLogFile) +
                          "-" + std::to_string(position) + ".log";
    if (logName.size() > 1023)
      logName.resize(1023);
    // Only video outputs get a pass log. If both pass flags are set, pass 1 is used.
    if (ost.Video)
      ost.Video->OpenPassLog(logName, (enc->flags & AV_CODEC_FLAG_PASS1) ? 1 : 2);
  }
}

namespace {

// A preset's limits made for small pictures must not undo the chosen rate and size: a peak rate
// below the mean rate is raised to it (the MPEG encoders refuse to open otherwise, x264 caps the
// stream), and an H.264 level too low for the picture is raised to the lowest one that fits.
void FitRateLimits(AVCodecContext* enc) {
  // Example: a preset maxrate of 500000 with a bit_rate of 800000 becomes 800000.
  if (enc->rc_max_rate > 0 && enc->rc_max_rate < enc->bit_rate)
    enc->rc_max_rate = enc->bit_rate;
  // A level of zero or less means none was set, so only H.264 with an explicit level is adjusted.
  if (enc->codec_id != AV_CODEC_ID_H264 || enc->level <= 0)
    return;
  // The frame rate comes from framerate, else from the reciprocal of the time base: a time base of
  // 1/25 gives 25.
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

// Text subtitle encoders (WebVTT, ASS, mov_text) start from the styles the decoder read (the
// ASS header every text decoder makes); without them WebVTT and ASS refuse to open.
void TakeSubtitleHeader(AVCodecContext* enc, const AVCodecContext* dec) {
  // Nothing is copied when the source decoder is absent or has no header, or when the encoder
  // already has a header.
  if (!dec || !dec->subtitle_header || dec->subtitle_header_size <= 0 || enc->subtitle_header)
    return;
  // One extra zeroed byte keeps the copied header NUL-terminated.
  enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(dec->subtitle_header_size + 1));
  if (!enc->subtitle_header)
    throw FFmpegException("av_mallocz fail");
  std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
  enc->subtitle_header_size = dec->subtitle_header_size;
}

}  // namespace

void TCustomFFmpeg::OpenEncoders() {
  for (auto& ostPtr : run_->OutputStreams) {
    TOutputStream& ost = *ostPtr;
    // Copy streams get only a packet writer; their parameters were set by SetUpCopy.
    if (ost.Copy) {
      ost.Writer = std::make_unique<TPacketWriter>(run_->Outputs[ost.FileIndex]->Context.get(),
                                                   ost.Stream, "copy");
      ost.Writer->Open(ost.BitstreamFilters);
      continue;
    }
    AVCodecContext* enc = ost.Encoder.get();
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
      FitRateLimits(enc);
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE)
      TakeSubtitleHeader(enc, run_->InputStreams[ost.SourceIndex]->Decoder.get());
    int ret;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      // Entries that avcodec_open2 does not consume stay in EncoderOptions.
      ret = ff::avcodec_open2(enc, ost.Codec, &ost.EncoderOptions);
    }
    if (ret >= 0)
      ShowSliceJobsToThreadSanitizer(enc);
    if (ret < 0) {
      const std::string text = FormatText(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
          "such as bit_rate, rate, width or height. Please check error log message to find out "
          "more detail information.",
          ost.FileIndex, ost.StreamIndex, MediaTypeName(enc->codec_type).c_str());
      FFLogger().Log(this, llError, text);
      throw FFmpegException(text);
    }
    run_->ExtraSize += enc->extradata_size;
    // The parameters are copied after opening, because opening fills fields such as the extradata.
    ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
    // What the encoder tells the muxer beside its parameters (buffer sizes for MPEG muxers).
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
      const AVPacketSideData& side = enc->coded_side_data[i];
      uint8_t* data = ff::av_stream_new_side_data(ost.Stream, side.type, side.size);
      // Side data that cannot be allocated is left out without an error.
      if (data)
        std::memcpy(data, side.data, side.size);
    }
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      ost.Stream->avg_frame_rate = enc->framerate;
      ost.Stream->r_frame_rate = enc->framerate;
    }
    ost.Writer = std::make_unique<TPacketWriter>(run_->Outputs[ost.FileIndex]->Context.get(),
                                                 ost.Stream, ost.Codec->name);
    ost.Writer->Open(ost.BitstreamFilters);
    if (ost.Video) {
      // The sinks hold the stream's address. It stays valid because the run owns each stream
      // through a pointer whose target never moves.
      TOutputStream* target = &ost;
      ost.Video->SetSinks([this, target](AVPacket* packet) { WriteEncoded(*target, packet); },
                          [this, target](const TVideoOutput&, int codedSize) {
                            // The stats file setting is checked on every coded frame, not once at
                            // set-up.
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
  for (auto& istPtr : run_->InputStreams) {
    TInputStream& ist = *istPtr;
    if (!ist.DecodingNeeded)
      continue;
    const AVCodecParameters* par = ist.Stream->codecpar;
    // A forced decoder takes precedence; otherwise the decoder is found by codec id.
    const AVCodec* codec =
        ist.ForcedDecoder ? ist.ForcedDecoder : ff::avcodec_find_decoder(par->codec_id);
    if (!codec)
      throw FFmpegException(
          FormatText("Decoder (codec id %d) not found for input stream #%d.%d (%s)", par->codec_id,
                     ist.FileIndex, ist.StreamIndex, MediaTypeName(par->codec_type).c_str()));
    ist.Decoder.reset(ff::avcodec_alloc_context3(codec));
    if (!ist.Decoder)
      throw FFmpegException("avcodec_alloc_context failed");
    ff::avcodec_parameters_to_context(ist.Decoder.get(), par);
    // Tells the decoder the units of the packet timestamps it will receive.
    ist.Decoder->pkt_timebase = ist.Stream->time_base;
    const int typeFlag = par->codec_type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                         : par->codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                                 : AV_OPT_FLAG_SUBTITLE_PARAM;
    AVDictionary* pending = nullptr;
    parser_.Context().CopyTo(ist.Decoder.get(), typeFlag | AV_OPT_FLAG_DECODING_PARAM, &pending);
    // Owning the dictionary means it is freed even when a later step throws.
    AVDictionaryPtr keep(pending);
    UseCodecThreads(ist.Decoder.get(), State().ThreadCount);
    int ret;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      // The pointer is handed over bare because avcodec_open2 may replace the dictionary with its
      // unconsumed entries; the reset takes back whatever comes out.
      AVDictionary* dict = keep.release();
      ret = ff::avcodec_open2(ist.Decoder.get(), codec, &dict);
      keep.reset(dict);
    }
    if (ret >= 0)
      ShowSliceJobsToThreadSanitizer(ist.Decoder.get());
    // Unlike an encoder failure, this error is thrown without being written to the log first.
    if (ret < 0)
      throw FFmpegException(FormatText("Error while opening decoder for input stream #%d.%d (%s)",
                                       ist.FileIndex, ist.StreamIndex,
                                       MediaTypeName(par->codec_type).c_str()));
  }
}
