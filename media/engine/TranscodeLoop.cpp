/*
 * Runs a transcoding pass. Each round, ChooseInput picks an input file; one packet is read, its
 * time stamps are repaired, and it goes to OutputPacket. OutputPacket either copies the packet to
 * stream-copy outputs or decodes it, drops what lies before the start cut, and hands sound and
 * pictures to every encoding output fed by that stream. In join mode each input is a part: at its
 * end, NextPart drains that part's decoders, moves the next file after it on the time line and
 * switches the outputs to its sources. After the loop, decoders are drained, empty outputs refused
 * and trailers written.
 */
#include "media/engine/CustomFFmpeg.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/TranscodeRun.h"

// The loop of a run: which input to read next, reading and time-stamp repair, decoding, the
// start cut, and the hand-over of decoded sound and pictures to the encoders; the end of a part
// in join mode.

void TCustomFFmpeg::Transcode() {
  SetUpRun();
  // After SetUpRun: a task that opens its files only now starts its run afresh there.
  run_->HookActive = static_cast<bool>(onHook_);
  PrepareTranscode();
  TranscodeLoop();
}

TInputChoice TCustomFFmpeg::ChooseInput() {
  const TOptionState& st = State();
  // An output stream that wrote the frames its kind may have ends the reading.
  auto reachedMaxFrames = [&st](const TOutputStream& ost) {
    const int type = ost.Stream->codecpar->codec_type;
    const int written = ost.Video   ? ost.Video->FrameNumber()
                        : ost.Audio ? ost.Audio->FramesEncoded()
                                    : ost.FrameNumber;
    return type >= 0 && type < 4 && written >= st.MaxFrames[type];
  };
  // One candidate per output stream, described by its current source stream and that stream's
  // file.
  std::vector<TInputCandidate> streams;
  streams.reserve(run_->OutputStreams.size());
  for (const auto& ost : run_->OutputStreams) {
    const TInputStream& ist = *run_->InputStreams[ost->SourceIndex];
    const TInputFile& input = *run_->Inputs[ist.FileIndex];
    TInputCandidate& c = streams.emplace_back();
    c.FileIndex = ist.FileIndex;
    c.PastRecordingTime = ist.IsPastRecordingTime;
    c.NoPacket = input.NoPacket;
    c.EofReached = input.EofReached;
    c.OutputTime = CurrentTime(*ost);
    c.InputPts = ist.Pts;
    c.ReachedMaxFrames = reachedMaxFrames(*ost);
  }
  if (joinMode_)
    return ChoosePart(streams, run_->CurrentPart, run_->Inputs[run_->CurrentPart]->NoPacket);
  bool anyNoPacket = false;
  for (const auto& input : run_->Inputs)
    anyNoPacket = anyNoPacket || input->NoPacket;
  return ::ChooseInput(streams, st.InputSync, anyNoPacket);
}

void TCustomFFmpeg::TranscodeLoop() {
  const TOptionState& st = State();
  run_->Packet.reset(ff::av_packet_alloc());
  run_->Frame.reset(ff::av_frame_alloc());
  run_->TimerStart = run_->LastReport = ff::av_gettime();
  for (auto& input : run_->Inputs)
    input->NoPacket = false;
  int fileIndex = 0;
  // break_ is checked each round; a stop also skips RefuseEmptyOutputs below.
  while (!break_.load()) {
    if (pauseGate_)
      pauseGate_->Pass();
    const TInputChoice choice = ChooseInput();
    // Every input was busy: the marks are cleared and the loop sleeps 10 ms before asking again.
    if (choice.Action == TInputAction::Wait) {
      for (auto& input : run_->Inputs)
        input->NoPacket = false;
      ff::av_usleep(10000);
      continue;
    }
    if (choice.Action == TInputAction::End)
      break;
    fileIndex = choice.FileIndex;
    // The size limit looks only at the write position of the first output file.
    if (st.LimitFileSize) {
      AVIOContext* pb = run_->Outputs[0]->Context->pb;
      if (pb && ff::avio_seek(pb, 0, SEEK_CUR) >= st.LimitFileSize)
        break;
    }
    TInputFile& input = *run_->Inputs[fileIndex];
    AVPacket* pkt = run_->Packet.get();
    const int ret = ff::av_read_frame(input.Context.get(), pkt);
    if (ret == AVERROR(EAGAIN)) {
      input.NoPacket = true;
      continue;
    }
    // Any other error counts as the file's end. In join mode the run moves to the next part or
    // stops after the last; Shortest stops everything; otherwise the other inputs go on.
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
    for (auto& other : run_->Inputs)
      other->NoPacket = false;
    if (st.DumpPackets)
      ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, st.HexDump,
                           input.Context->streams[pkt->stream_index]);
    // A stream with no record in the table is dropped.
    if (pkt->stream_index >= static_cast<int>(input.Context->nb_streams)) {
      ff::av_packet_unref(pkt);
      continue;
    }
    TInputStream& ist = *run_->InputStreams[input.FirstStream + pkt->stream_index];
    if (ist.Discard) {
      ff::av_packet_unref(pkt);
      continue;
    }
    const AVRational tb = ist.Stream->time_base;
    // The offset shifts the packet onto the output time line first; then the optional scale
    // applies, with indexes past the table's limits sharing its last entry.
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
    // Example with a 10 s threshold: a stream expected at 5 s whose dts says 95 s gives a delta of
    // 90 s. The file's offset drops by 90 s, and this and later packets land near 5 s. A dts more
    // than 1 µs behind Pts triggers this even for a small delta.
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
    // Packets at or past start plus duration are dropped, and the mark on their stream is passed
    // to ChooseInput.
    if (st.RecordingTime != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
        ff::av_compare_ts(pkt->pts, tb, st.StartTime + st.RecordingTime, AV_TIME_BASE_Q) >= 0) {
      ist.IsPastRecordingTime = true;
      ff::av_packet_unref(pkt);
      continue;
    }
    // A decoding failure ends the run only with ExitOnError; otherwise it is logged.
    if (!OutputPacket(ist, pkt)) {
      const std::string text =
          FormatText("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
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
    if (now - run_->LastReport >= progressInterval_) {
      run_->LastReport = now;
      Report(fileIndex, false);
    }
  }

  // Drains each decoder not already drained by NextPart; the null packet also empties its
  // deinterlacer.
  for (auto& istPtr : run_->InputStreams) {
    TInputStream& ist = *istPtr;
    if (ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr);
    }
  }
  if (!break_.load())
    RefuseEmptyOutputs();
  WriteTrailers();
  Report(-1, true);
  finished_ = !break_.load();
}

void TCustomFFmpeg::RefuseEmptyOutputs() {
  // The first file whose writers muxed no packet is marked Broken, so its destructor deletes it,
  // and the exception ends the run.
  for (size_t file = 0; file < run_->Outputs.size(); ++file) {
    int64_t packets = 0;
    for (const auto& ost : run_->OutputStreams)
      if (ost->FileIndex == static_cast<int>(file) && ost->Writer)
        packets += ost->Writer->Muxed();
    if (packets > 0)
      continue;
    // A file without a single picture or sound would pass for a finished conversion that no
    // player opens; it is deleted when the run ends.
    TOutputFile& output = *run_->Outputs[file];
    output.Broken = true;
    throw FFmpegException(Utf8(output.FileName) +
                          ": nothing could be decoded (a damaged source, or a start past its "
                          "end), so the output is empty and was deleted");
  }
}

bool TCustomFFmpeg::NextPart(int part) {
  // The last part ends with the loop, whose flush drains the decoders and the encoders.
  if (part + 1 >= InputCount())
    return false;
  // false keeps the shared encoders open for the next part.
  for (auto& istPtr : run_->InputStreams) {
    TInputStream& ist = *istPtr;
    if (ist.FileIndex == part && ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr, false);
    }
  }
  // Example: outputs at 62.5 s and 62.48 s move the next file, and its cut time, by 62,500,000 µs.
  double end = 0;
  for (const auto& ost : run_->OutputStreams)
    end = std::max(end, CurrentTime(*ost));
  TInputFile& next = *run_->Inputs[part + 1];
  next.TsOffset += std::llround(end * 1000000);
  if (next.CutTime != AV_NOPTS_VALUE)
    next.CutTime += std::llround(end * 1000000);
  run_->CurrentPart = part + 1;
  // Outputs without a source for the new part keep their old one; video outputs reopen their
  // picture path for the new source.
  for (auto& ostPtr : run_->OutputStreams) {
    TOutputStream& ost = *ostPtr;
    if (static_cast<int>(ost.PartSources.size()) <= run_->CurrentPart)
      continue;
    ost.SourceIndex = ost.SyncIndex = ost.PartSources[run_->CurrentPart];
    if (ost.Video)
      OpenPicturePath(ost, *run_->InputStreams[ost.SourceIndex]);
  }
  return true;
}

bool TCustomFFmpeg::OutputPacket(TInputStream& ist, const AVPacket* packet, bool flushEncoders) {
  const TOptionState& st = State();
  const AVRational tb = ist.Stream->time_base;
  // The first packet seeds NextPts from Pts; a packet dts resets both clocks to it in µs.
  if (ist.NextPts == AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = ff::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);

  // Copy path: for example, 1024 samples at 48000 Hz add 21,333 µs, and 25 fps video with no
  // duration adds 40,000 µs.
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
      for (auto& ostPtr : run_->OutputStreams)
        if (ostPtr->SourceIndex == index && ostPtr->Copy)
          StreamCopy(*ostPtr, ist, packet);
    }
    return true;
  }

  AVCodecContext* dec = ist.Decoder.get();
  // A null packet only flushes encoders, and a decoded subtitle is freed after processing.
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
  // EOF while sending means the decoder is already draining; every ready frame is still received.
  int ret = ff::avcodec_send_packet(dec, packet);
  if (ret < 0 && ret != AVERROR_EOF)
    ok = false;
  AVFrame* frame = run_->Frame.get();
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
      // Example: a rate of 30000/1001 with repeat_pict 1 gives 2 × 33,367 = 66,733 µs.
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
  // The deinterlacer's held picture goes out before the encoders flush.
  if (!packet) {
    FlushDeinterlacer(ist);
    if (flushEncoders)
      FlushEncoders(ist);
  }
  return ok;
}

// Example: cut 1,000,000 µs, Pts 980,000 and 1024 samples at 48000 Hz give skip 960 and remain 64.
// A 64-sample frame starting at the cut then replaces the original.
bool TCustomFFmpeg::CutBeforeStart(TInputStream& ist, AVFrame* frame) {
  const int64_t cut = run_->Inputs[ist.FileIndex]->CutTime;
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
  // The remainder gets a new frame with the same format and properties, which then takes the
  // original's place.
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

// Example: Pts 2,500,700 µs at 1,000,000 µs elapsed sleeps 1,500,000 µs; a lead of 1 ms or less
// gives no sleep.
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
  // Kept in ist.Upright so the returned picture lives until the next one.
  ist.Upright = ist.Turner->Turn(frame);
  if (!ist.Upright)
    throw FFmpegException(FormatText("Could not turn the pictures of stream #%d.%d upright",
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
    // The deinterlacer works in the stream time base, so the µs Pts is converted first; a failed
    // push still delivers the original picture.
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
  for (auto& ost : run_->OutputStreams)
    if (ost->SourceIndex == index && ost->EncodingNeeded)
      each(*ost);
}

void TCustomFFmpeg::DeliverPicture(TInputStream& ist, AVFrame* frame, int64_t pts) {
  const TOptionState& st = State();
  // Pre-processing runs before the start check, so it also sees pictures that are then dropped.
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
  // A picture without pts takes the stream's current Pts.
  for (AVFramePtr& picture : pictures)
    DeliverPicture(ist, picture.get(),
                   picture->pts != AV_NOPTS_VALUE
                       ? ff::av_rescale_q(picture->pts, tb, AV_TIME_BASE_Q)
                       : ist.Pts);
}

void TCustomFFmpeg::FlushEncoders(TInputStream& ist) {
  const int index = InputStreamIndex(ist);
  for (auto& ostPtr : run_->OutputStreams) {
    TOutputStream& ost = *ostPtr;
    if (ost.SourceIndex != index || !ost.EncodingNeeded)
      continue;
    // Outputs of other media types have nothing to drain here.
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
