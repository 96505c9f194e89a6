#include "tests/support/ClipEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

struct TCue {
  int StartMs;
  int EndMs;
  const char* Text;
};
// Inside the shortest clip, with gaps between them so that "which cue is shown at t" has answers.
constexpr TCue kCues[] = {
    {200, 900, "First cue"},
    {1000, 1500, "Second cue"},
    {1600, 1900, "Third cue"},
};
constexpr AVRational kMillisecond{1, 1000};

bool IsPictureSubtitle(const AVCodecContext* ctx) {
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(ctx->codec_id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB);
}

// The text subtitle encoders read their cues as ASS events and need the script's header. The
// style holds ASS's defaults, which the subrip encoder leaves out of the cue text.
constexpr char kAssHeader[] =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 384\n"
    "PlayResY: 288\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

std::string LibError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff::av_strerror(code, text, sizeof text);
  return text;
}

void Check(int code, const std::string& step) {
  if (code < 0)
    throw std::runtime_error(step + ": " + LibError(code));
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

TClipEncoder::TClipEncoder(const TClipFormat& format, const QString& path)
    : format_(format), libName_(ToLibFileName(path)) {}

void TClipEncoder::Run() {
  AVFormatContext* raw = nullptr;
  Check(ff::avformat_alloc_output_context2(&raw, nullptr, format_.Container, libName_.c_str()),
        std::string("creating a \"") + format_.Container + "\" muxer");
  output_.reset(raw);
  packet_.reset(ff::av_packet_alloc());
  if (!packet_)
    throw std::runtime_error("allocating a packet: out of memory");

  if (format_.Video.Codec)
    AddVideo();
  if (format_.Audio.Codec)
    AddAudio();
  if (format_.Subtitle)
    AddSubtitle();
  if (format_.Cover)
    AddCover();
  AddTags();

  Check(OpenOutputWithUnicode(output_.get(), libName_, io_), "opening the output file");
  Check(ff::avformat_write_header(output_.get(), nullptr), "writing the header");
  if (format_.Cover)
    WriteCover();
  Mux();
  Check(ff::av_write_trailer(output_.get()), "writing the trailer");
  output_.reset();
  io_.reset();
}

AVCodecContextPtr TClipEncoder::NewEncoder(const char* name, const AVCodec*& codec) {
  codec = ff::avcodec_find_encoder_by_name(name);
  if (!codec)
    throw std::runtime_error(std::string("the encoder \"") + name + "\" is not available");
  AVCodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
  if (!ctx)
    throw std::runtime_error("allocating an encoder: out of memory");
  return ctx;
}

void TClipEncoder::OpenEncoder(AVCodecContext* ctx, AVStream*& stream) {
  // Containers that keep codec setup in their header (MP4, Matroska) want it out of band.
  if (output_->oformat->flags & AVFMT_GLOBALHEADER)
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(ff::avcodec_open2(ctx, ctx->codec, nullptr),
        std::string("opening the encoder \"") + ctx->codec->name + "\"");
  if (stream)
    return;  // a later encoder of the stream: the stream keeps the first one's parameters
  stream = ff::avformat_new_stream(output_.get(), nullptr);
  if (!stream)
    throw std::runtime_error("adding a stream: out of memory");
  Check(ff::avcodec_parameters_from_context(stream->codecpar, ctx), "copying encoder parameters");
  stream->time_base = ctx->time_base;  // a hint: the muxer may choose another in the header
}

void TClipEncoder::OpenVideoEncoder(int width, int height) {
  const TVideoFormat& v = format_.Video;
  const AVCodec* codec = nullptr;
  video_.Codec = NewEncoder(v.Codec, codec);
  AVCodecContext* ctx = video_.Codec.get();
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = v.PixFmt != AV_PIX_FMT_NONE ? v.PixFmt
                 : codec->pix_fmts           ? codec->pix_fmts[0]
                                             : AV_PIX_FMT_YUV420P;
  ctx->framerate = v.Rate;
  ctx->time_base = av_inv_q(v.Rate);
  ctx->sample_aspect_ratio = AVRational{1, 1};
  // A key frame every second, so that seeking inside a clip has somewhere to land.
  ctx->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(v.Rate))));
  if (v.SingleKeyFrame)
    ctx->gop_size = 100000;
  if (v.BitRate > 0)
    ctx->bit_rate = v.BitRate;
  // Pictures a decoder holds back are dropped when the size changes; low delay holds back none.
  if (v.LaterWidth > 0)
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (std::string_view(codec->name) == "libx264")
    Check(ff::av_opt_set(ctx->priv_data, "preset", "ultrafast", 0), "setting the x264 preset");
  // One thread: a clip of a few pictures gains nothing from x265's pool, whose hand-overs inside
  // the uninstrumented library the thread sanitizer would take for races; and quiet.
  if (std::string_view(codec->name) == "libx265")
    Check(ff::av_opt_set(ctx->priv_data, "x265-params",
                         "pools=none:frame-threads=1:lookahead-threads=0:log-level=error", 0),
          "setting the x265 threads");
  if (v.SingleKeyFrame && std::string_view(codec->name) == "libx264")
    Check(ff::av_opt_set(ctx->priv_data, "x264-params", "scenecut=0", 0),
          "turning x264's scene cuts off");
  OpenEncoder(ctx, video_.Stream);
}

void TClipEncoder::AddVideo() {
  const TVideoFormat& v = format_.Video;
  OpenVideoEncoder(v.Width, v.Height);
  const char* pixFmt = ff::av_get_pix_fmt_name(video_.Codec->pix_fmt);
  std::string size = std::to_string(v.Width) + "x" + std::to_string(v.Height);
  std::string resize;
  if (v.LaterWidth > 0) {
    // Drawn at the later size and scaled to the first size for the first half.
    const std::string half = Number(format_.Duration / 2);
    size = std::to_string(v.LaterWidth) + "x" + std::to_string(v.LaterHeight);
    resize = ",scale=eval=frame:w='if(lt(t," + half + ")," + std::to_string(v.Width) + "," +
             std::to_string(v.LaterWidth) + ")':h='if(lt(t," + half + ")," +
             std::to_string(v.Height) + "," + std::to_string(v.LaterHeight) + ")'";
  }
  // A turned clip draws the upright picture and stores it turned back the other way.
  std::string turn;
  if (v.Rotation == 90 || v.Rotation == 270) {
    size = std::to_string(v.Height) + "x" + std::to_string(v.Width);
    turn = v.Rotation == 90 ? ",transpose=cclock" : ",transpose=clock";
  } else if (v.Rotation == 180) {
    turn = ",hflip,vflip";
  }
  if (v.Rotation) {
    // The display matrix maps a stored pixel (x, y), y downwards, to where it is shown:
    // x' = m[0] x + m[3] y, y' = m[1] x + m[4] y, in 16.16 fixed point; m[8] is 1 in 2.30. A
    // phone's portrait video has the quarter turn (players report it as "rotation -90").
    const int32_t one = 1 << 16;
    const int32_t quarter[9] = {0, one, 0, -one, 0, 0, 0, 0, 1 << 30};
    const int32_t half[9] = {-one, 0, 0, 0, -one, 0, 0, 0, 1 << 30};
    const int32_t threeQuarters[9] = {0, -one, 0, one, 0, 0, 0, 0, 1 << 30};
    const int32_t* matrix = v.Rotation == 90 ? quarter : v.Rotation == 180 ? half : threeQuarters;
    uint8_t* data =
        ff::av_stream_new_side_data(video_.Stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof quarter);
    if (!data)
      throw std::runtime_error("adding the display matrix: out of memory");
    std::memcpy(data, matrix, sizeof quarter);
  }
  const std::string source =
      v.Source ? std::string(v.Source)
               : "testsrc=size=" + size + ":rate=" + std::to_string(v.Rate.num) + "/" +
                     std::to_string(v.Rate.den) + ":duration=" + Number(format_.Duration) + resize;
  BuildGraph(video_, "buffersink", source + turn + ",format=" + (pixFmt ? pixFmt : "?"));
}

void TClipEncoder::AddCover() {
  const AVCodec* codec = nullptr;
  cover_.Codec = NewEncoder(format_.Cover, codec);
  AVCodecContext* ctx = cover_.Codec.get();
  ctx->width = ctx->height = 64;
  ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_RGB24;
  ctx->framerate = AVRational{1, 1};
  ctx->time_base = AVRational{1, 1};
  OpenEncoder(ctx, cover_.Stream);
  cover_.Stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
}

// The cover is one picture written before the sound, as a tag's picture is read first.
void TClipEncoder::WriteCover() {
  BuildGraph(cover_, "buffersink",
             std::string("testsrc=size=64x64:rate=1:duration=1,format=") +
                 ff::av_get_pix_fmt_name(cover_.Codec->pix_fmt));
  Pull(cover_);
  if (cover_.HasNext)
    Encode(cover_, cover_.Next.get());
  Encode(cover_, nullptr);
}

void TClipEncoder::AddAudio() {
  const TAudioFormat& a = format_.Audio;
  const AVCodec* codec = nullptr;
  audio_.Codec = NewEncoder(a.Codec, codec);
  AVCodecContext* ctx = audio_.Codec.get();
  Check(ff::av_channel_layout_from_string(&ctx->ch_layout, a.Layout),
        std::string("reading the channel layout \"") + a.Layout + "\"");
  ctx->sample_rate = a.SampleRate;
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  ctx->time_base = AVRational{1, a.SampleRate};
  if (a.BitRate > 0)
    ctx->bit_rate = a.BitRate;
  OpenEncoder(ctx, audio_.Stream);

  // Frames of exactly the encoder's frame size; the last one is padded with silence when the
  // encoder cannot take a short final frame.
  const bool anySize =
      ctx->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int samples = anySize ? 1024 : ctx->frame_size;
  const bool pad = !anySize && !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  const char* sampleFmt = ff::av_get_sample_fmt_name(ctx->sample_fmt);
  BuildGraph(audio_, "abuffersink",
             (a.Source ? std::string(a.Source)
                       : "sine=frequency=440:sample_rate=" + std::to_string(a.SampleRate) +
                             ":duration=" + Number(format_.Duration)) +
                 ",aformat=sample_fmts=" + (sampleFmt ? sampleFmt : "?") +
                 ":channel_layouts=" + a.Layout + ",asetnsamples=n=" + std::to_string(samples) +
                 ":p=" + (pad ? "1" : "0"));
}

void TClipEncoder::AddSubtitle() {
  const AVCodec* codec = nullptr;
  subtitle_.Codec = NewEncoder(format_.Subtitle, codec);
  AVCodecContext* ctx = subtitle_.Codec.get();
  ctx->time_base = kMillisecond;
  if (IsPictureSubtitle(ctx)) {
    // DVD pictures are drawn on the frame's area.
    ctx->width = format_.Video.Width > 0 ? format_.Video.Width : 720;
    ctx->height = format_.Video.Height > 0 ? format_.Video.Height : 576;
    OpenEncoder(ctx, subtitle_.Stream);
    return;
  }
  // Freed by the codec context.
  ctx->subtitle_header = reinterpret_cast<uint8_t*>(ff::av_strdup(kAssHeader));
  if (!ctx->subtitle_header)
    throw std::runtime_error("allocating the subtitle header");
  ctx->subtitle_header_size = static_cast<int>(std::strlen(kAssHeader));
  OpenEncoder(ctx, subtitle_.Stream);
}

void TClipEncoder::AddTags() {
  for (const TClipTag& tag : format_.Tags) {
    AVDictionary** target = nullptr;
    switch (tag.Stream) {
      case 'f':
        target = &output_->metadata;
        break;
      case 'v':
        target = video_.Stream ? &video_.Stream->metadata : nullptr;
        break;
      case 'a':
        target = audio_.Stream ? &audio_.Stream->metadata : nullptr;
        break;
      case 's':
        target = subtitle_.Stream ? &subtitle_.Stream->metadata : nullptr;
        break;
    }
    if (!target)
      throw std::runtime_error(std::string("the tag \"") + tag.Key + "\" names stream '" +
                               tag.Stream + "', which the clip does not have");
    Check(ff::av_dict_set(target, tag.Key, tag.Value, 0), std::string("setting ") + tag.Key);
  }
}

void TClipEncoder::BuildGraph(TEncodedStream& s, const char* sinkName,
                              const std::string& description) {
  const std::string step = "building the filter graph \"" + description + "\"";
  s.Graph.reset(ff::avfilter_graph_alloc());
  if (!s.Graph)
    throw std::runtime_error(step + ": out of memory");
  Check(ff::avfilter_graph_create_filter(&s.Sink, ff::avfilter_get_by_name(sinkName), "out",
                                         nullptr, nullptr, s.Graph.get()),
        step);

  // The description's last output is the graph's open end, which the parser links to the sink.
  AVFilterInOutPtr sinkEnd(ff::avfilter_inout_alloc());
  if (!sinkEnd)
    throw std::runtime_error(step + ": out of memory");
  sinkEnd->name = ff::av_strdup("out");
  sinkEnd->filter_ctx = s.Sink;
  sinkEnd->pad_idx = 0;
  sinkEnd->next = nullptr;
  AVFilterInOut* inputs = sinkEnd.release();
  AVFilterInOut* outputs = nullptr;
  const int parsed =
      ff::avfilter_graph_parse_ptr(s.Graph.get(), description.c_str(), &inputs, &outputs, nullptr);
  AVFilterInOutPtr unlinkedInputs(inputs), unlinkedOutputs(outputs);
  Check(parsed, step);
  Check(ff::avfilter_graph_config(s.Graph.get(), nullptr), step);
  s.SinkTimeBase = ff::av_buffersink_get_time_base(s.Sink);

  s.Next.reset(ff::av_frame_alloc());
  if (!s.Next)
    throw std::runtime_error("allocating a frame: out of memory");
}

void TClipEncoder::Pull(TEncodedStream& s) {
  ff::av_frame_unref(s.Next.get());
  s.HasNext = false;
  const int got = ff::av_buffersink_get_frame(s.Sink, s.Next.get());
  if (got == AVERROR_EOF) {
    Encode(s, nullptr);  // the source has ended: drain the encoder
    return;
  }
  // A graph made only of a source never waits for input, so "again" would be a fault too.
  Check(got, "reading the filter graph");
  AVFrame* frame = s.Next.get();
  frame->pts = ff::av_rescale_q(frame->pts, s.SinkTimeBase, s.Codec->time_base);
  // The test sources mark every picture as intra; left so, encoders would make each a key frame.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  s.HasNext = true;
}

void TClipEncoder::Encode(TEncodedStream& s, const AVFrame* frame) {
  if (frame && &s == &video_ &&
      (frame->width != s.Codec->width || frame->height != s.Codec->height)) {
    // An encoder keeps one picture size: drain it and go on with a new one at the new size.
    Encode(s, nullptr);
    OpenVideoEncoder(frame->width, frame->height);
  }
  AVCodecContext* ctx = s.Codec.get();
  const std::string step = std::string("encoding with \"") + ctx->codec->name + "\"";
  Check(ff::avcodec_send_frame(ctx, frame), step);
  for (;;) {
    const int got = ff::avcodec_receive_packet(ctx, packet_.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
      return;
    Check(got, step);
    // Some video encoders leave durations unset; MP4 then gives the last picture none, and its
    // edit list drops that picture on playback.
    if (ctx->codec_type == AVMEDIA_TYPE_VIDEO && packet_->duration <= 0)
      packet_->duration = ff::av_rescale_q(1, av_inv_q(ctx->framerate), ctx->time_base);
    WritePacket(s.Stream, ctx->time_base);
  }
}

void TClipEncoder::WriteNextCue() {
  const TCue& cue = kCues[subtitle_.NextCue++];
  // Dialogue fields: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text.
  std::string event = std::to_string(subtitle_.NextCue) + ",0,Default,,0,0,0,," + cue.Text;
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_ASS;
  rect.ass = event.data();
  // A picture cue is a 64 x 16 white bar with a black border on a transparent ground.
  std::vector<uint8_t> indexes;
  uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  const bool picture = IsPictureSubtitle(subtitle_.Codec.get());
  if (picture) {
    rect.type = SUBTITLE_BITMAP;
    rect.x = 8;
    rect.y = 8;
    rect.w = 64;
    rect.h = 16;
    rect.nb_colors = 4;
    indexes.assign(64 * 16, 2);
    for (int y = 2; y < 14; ++y)
      std::fill_n(indexes.begin() + y * 64 + 2, 60, 1);
    rect.data[0] = indexes.data();
    rect.linesize[0] = 64;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    rect.linesize[1] = sizeof palette;
  }
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle sub{};
  sub.format = picture ? 0 : 1;  // 0 pictures, 1 text
  sub.start_display_time = 0;
  sub.end_display_time = static_cast<uint32_t>(cue.EndMs - cue.StartMs);
  sub.num_rects = 1;
  sub.rects = rects;
  sub.pts = ff::av_rescale_q(cue.StartMs, kMillisecond, AVRational{1, AV_TIME_BASE});

  uint8_t buffer[4096];
  const int size = ff::avcodec_encode_subtitle(subtitle_.Codec.get(), buffer, sizeof buffer, &sub);
  Check(size, std::string("encoding a cue with \"") + subtitle_.Codec->codec->name + "\"");
  // Not reference-counted: the muxer copies the data.
  AVPacket* packet = packet_.get();
  packet->data = buffer;
  packet->size = size;
  packet->pts = packet->dts = cue.StartMs;
  packet->duration = cue.EndMs - cue.StartMs;
  packet->flags |= AV_PKT_FLAG_KEY;
  WritePacket(subtitle_.Stream, kMillisecond);
}

void TClipEncoder::WritePacket(AVStream* stream, AVRational timeBase) {
  AVPacket* packet = packet_.get();
  packet->stream_index = stream->index;
  ff::av_packet_rescale_ts(packet, timeBase, stream->time_base);
  // Takes the packet's data and leaves the packet blank.
  Check(ff::av_interleaved_write_frame(output_.get(), packet), "writing a packet");
}

void TClipEncoder::Mux() {
  for (TEncodedStream* s : {&video_, &audio_})
    if (s->Codec)
      Pull(*s);

  // Always feed the stream that is furthest behind, so packets reach the muxer in time order.
  constexpr double kEnded = std::numeric_limits<double>::infinity();
  for (;;) {
    const auto time = [](const TEncodedStream& s) {
      return s.HasNext ? s.Next->pts * av_q2d(s.Codec->time_base) : kEnded;
    };
    const double videoTime = time(video_), audioTime = time(audio_);
    const double cueTime = subtitle_.Codec && subtitle_.NextCue < std::size(kCues)
                               ? kCues[subtitle_.NextCue].StartMs / 1000.0
                               : kEnded;
    if (videoTime == kEnded && audioTime == kEnded && cueTime == kEnded)
      return;
    if (cueTime <= videoTime && cueTime <= audioTime) {
      WriteNextCue();
    } else {
      TEncodedStream& s = videoTime <= audioTime ? video_ : audio_;
      Encode(s, s.Next.get());
      Pull(s);
    }
  }
}
