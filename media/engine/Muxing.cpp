/*
 * Carries each output file from header to trailer. WriteHeaders must succeed on every output
 * before packets go in. WriteEncoded and StreamCopy send encoder or copied packets through each
 * stream's Writer, ProcessSubtitle encodes decoded subtitles into every output stream fed by their
 * input, and WriteTrailers closes the files. Every write path raises the stream's CopiedEnd to the
 * latest packet end it has sent, in the stream's time base. The HeaderWritten, TrailerWritten and
 * Broken flags are shared with the TOutputFile destructor, which finishes a file that a failed run
 * left open and deletes one that is empty or broken.
 */
#include "media/engine/CustomFFmpeg.h"

#include <cstring>

#include <QFile>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/TranscodeRun.h"

// Muxing: the headers, encoded and copied packets, subtitles, the trailers, and the finishing of
// an output file when its run ends.

void TCustomFFmpeg::WriteHeaders() {
  for (size_t f = 0; f < run_->Outputs.size(); ++f) {
    TOutputFile& output = *run_->Outputs[f];
    const int ret = ff::avformat_write_header(output.Context.get(), &output.MuxerOptions);
    if (ret < 0) {
      const std::string text =
          FormatText("Could not write header for output file #%d (incorrect codec parameters ?)",
                     static_cast<int>(f));
      FFLogger().Log(this, llError, text);
      throw FFmpegException(text);
    }
    // Set per file, so when a later file's header fails, the destructors write trailers only for
    // the files before it.
    output.HeaderWritten = true;
  }
  // Outputs that all stream RTP are described for the receiving side.
  std::vector<AVFormatContext*> rtp;
  for (const auto& output : run_->Outputs)
    if (std::strcmp(output->Context->oformat->name, "rtp") == 0)
      rtp.push_back(output->Context.get());
  // The SDP is logged only when every output is an RTP output; a mix of RTP and other muxers logs
  // nothing.
  if (!rtp.empty() && rtp.size() == run_->Outputs.size()) {
    std::vector<char> sdp(16384);
    if (ff::av_sdp_create(rtp.data(), static_cast<int>(rtp.size()), sdp.data(),
                          static_cast<int>(sdp.size())) == 0)
      FFLogger().Log(this, llInfo, std::string("SDP:\r\n") + sdp.data());
  }
}

void TCustomFFmpeg::WriteEncoded(TOutputStream& ost, AVPacket* packet) {
  ff::av_packet_rescale_ts(packet, ost.Encoder->time_base, ost.Stream->time_base);
  if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO)
    run_->AudioSize += packet->size;
  // The end uses pts when it is known, else dts: pts 900 with duration 100 raises CopiedEnd to
  // 1000 unless it is already higher.
  const int64_t end =
      (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) + packet->duration;
  if (end > ost.CopiedEnd)
    ost.CopiedEnd = end;
  ost.Writer->Write(packet, State().ExitOnError);
}

void TCustomFFmpeg::StreamCopy(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  const TOptionState& st = State();
  // Until the first packet of this stream has been copied, packets that are not keyframes are
  // dropped unless CopyInitialNonKeyframes is set.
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
  // A packet without dts takes the input stream's current time, which is kept in AV_TIME_BASE
  // units; both paths subtract the start offset, as pts does.
  copy->dts = (packet->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, out)
                                             : ff::av_rescale_q(packet->dts, in, out)) -
              startOffset;
  copy->duration = ff::av_rescale_q(packet->duration, in, out);
  if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    run_->VideoCounters.VideoSize += packet->size;
    ++ost.FrameNumber;
  } else if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    run_->AudioSize += packet->size;
  }
  // Copied packets measure their end from dts rather than pts, unlike encoded packets and
  // subtitles.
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
  for (auto& ostPtr : run_->OutputStreams) {
    TOutputStream& ost = *ostPtr;
    if (ost.SourceIndex != index || !ost.EncodingNeeded)
      continue;
    if (ost.SubtitleBuffer.empty())
      ost.SubtitleBuffer.resize(1024 * 1024);
    AVCodecContext* enc = ost.Encoder.get();
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int64_t basePts =
        ff::av_rescale_q(packetPts, ist.Stream->time_base, AV_TIME_BASE_Q) - st.StartTime;
    // DVB subtitles are encoded twice; the second pass has no rectangles, so its packet clears the
    // display.
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
      AVSubtitle sub = subtitle;
      sub.pts = basePts + static_cast<int64_t>(sub.start_display_time) * 1000;
      // From here on end_display_time holds the display duration in milliseconds, since the start
      // is folded into pts.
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
      // The clearing packet moves later by the display duration: 2000 ms gives 180000 ticks of
      // 1/90000, which is 2 s.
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

void TCustomFFmpeg::WriteTrailers() {
  for (auto& output : run_->Outputs) {
    if (!output->HeaderWritten)
      continue;
    const int ret = ff::av_write_trailer(output->Context.get());
    // Marked before the result is checked, so the destructor does not try the trailer a second
    // time after a failure.
    output->TrailerWritten = true;
    if (ret < 0) {
      output->Broken = true;
      throw FFmpegException(WriteErrorText(output->Context.get(), "av_write_trailer()", ret));
    }
  }
}

TOutputFile::~TOutputFile() {
  // A run that failed after its headers still closes its files properly, so that what was
  // written stays readable.
  if (HeaderWritten && !TrailerWritten) {
    TrailerWritten = true;
    if (ff::av_write_trailer(Context.get()) < 0)
      Broken = true;
  }
  if (Context && Context->pb && Context->pb->error < 0)
    Broken = true;
  // The file size below is read only after the context and its I/O object are released.
  Context.reset();
  Io.reset();
  // An output that received nothing is not left behind, nor one that could not be finished
  // (a full disk): it would look like a finished file that no player opens.
  if (Created && (Broken || FileSizeOf(FileName) == 0))
    QFile::remove(FileName);
  ff::av_dict_free(&MuxerOptions);
}
