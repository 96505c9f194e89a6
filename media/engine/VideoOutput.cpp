/*
 * Turns decoded pictures into encoded packets for one video output. Push sends each decoded
 * picture to Out, which decides how many copies to encode and stamps each one, and Encode drains
 * every packet the encoder gives, reading its statistics, writing the pass-1 log and calling the
 * sinks. Open or ChangeSource must set up the picture pipeline before the first Push. syncOpts_
 * and frameNumber_ advance once per encoded copy and carry over from one picture to the next.
 */
#include "media/engine/VideoOutput.h"

#include <algorithm>
#include <vector>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

TVideoOutput::TVideoOutput(AVCodecContext* encoder, const TVideoOutputSettings& settings,
                           TVideoCounters& counters, const std::atomic<bool>& stop)
    : encoder_(encoder),
      settings_(settings),
      counters_(counters),
      stop_(stop),
      packet_(ff::av_packet_alloc()) {
  if (!packet_)
    throw FFmpegException("Not enough memory");
}

void TVideoOutput::Open(const TPictureSetup& setup, bool useFilters, const std::string& filters) {
  try {
    pictures_.Open(setup, useFilters, filters);
  } catch (const FFmpegException&) {
    // With filters the pipeline's own error text is replaced by a generic one; without filters the
    // exception passes on unchanged.
    if (useFilters)
      throw FFmpegException("Error opening filters!");
    throw;
  }
  encoder_->width = pictures_.OutWidth();
  encoder_->height = pictures_.OutHeight();
}

void TVideoOutput::ChangeSource(TPictureSetup setup, bool useFilters, const std::string& filters) {
  // The caller's output fields are overwritten with the open encoder's size and format, so the new
  // source is brought to what the encoder already expects.
  setup.OutWidth = encoder_->width;
  setup.OutHeight = encoder_->height;
  setup.OutFormat = encoder_->pix_fmt;
  pictures_.Open(setup, useFilters, filters);
  if (pictures_.OutWidth() != encoder_->width || pictures_.OutHeight() != encoder_->height)
    throw FFmpegException("Error opening filters!");
}

void TVideoOutput::OpenPassLog(const std::string& logName, int pass) {
  char text[1200];
  if (pass == 1) {
    passLog_.reset(std::fopen(logName.c_str(), "wb"));
    if (!passLog_) {
      std::snprintf(text, sizeof text, "Cannot write log file %s for pass-1 encoding",
                    logName.c_str());
      throw FFmpegException(text);
    }
    return;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(logName.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::snprintf(text, sizeof text,
                  "Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                  logName.c_str());
    throw FFmpegException(text);
  }
  // The log is read in 64 KiB blocks until fread gives nothing, so a log of any length ends up
  // whole in passStats_.
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    passStats_.append(buffer, got);
  // The encoder reads the statistics while it opens and keeps only the pointer; this object
  // owns the text and outlives the encoder's use of it.
  encoder_->stats_in = passStats_.data();
}

void TVideoOutput::Push(const AVFrame* decoded, int64_t inputPts, int64_t startTime,
                        float inputQuality) {
  // With filters one decoded picture may yield zero or more filtered pictures; each one goes
  // through the frame-rate decision separately, with the same input time.
  if (pictures_.UsesFilters()) {
    std::vector<AVFramePtr> filtered;
    pictures_.Push(decoded, filtered);
    for (AVFramePtr& picture : filtered)
      Out(picture.get(), decoded, inputPts, startTime, inputQuality);
  } else {
    // Without filters the picture is converted only after Out knows it is kept, so dropped
    // pictures cost no conversion.
    Out(nullptr, decoded, inputPts, startTime, inputQuality);
  }
}

void TVideoOutput::Out(const AVFrame* picture, const AVFrame* decoded, int64_t inputPts,
                       int64_t startTime, float inputQuality) {
  // The input time becomes a frame count in the encoder's time base: with time_base 1/25 and
  // 2,000,000 µs since startTime, 2 s / 0.04 gives 50 frames.
  const double pictureFrames =
      static_cast<double>(inputPts - startTime) / 1000000.0 / av_q2d(encoder_->time_base);
  const TVideoSyncDecision decision =
      DecideVideoSync(pictureFrames, syncOpts_, settings_.VideoSync, settings_.MuxerVariableFps);
  syncOpts_ = decision.SyncOpts;
  int copies = decision.Copies;
  if (copies == 0) {
    ++counters_.FramesDrop;
    counters_.ReportAfterDupDrop = true;
    if (settings_.Verbose > 2)
      FFLogger().Log(this, llVerbose, "*** drop!");
  } else if (copies > 1) {
    counters_.FramesDup += copies - 1;
    counters_.ReportAfterDupDrop = true;
    if (settings_.Verbose > 2)
      FFLogger().LogFmt(this, llVerbose, "*** %d dup!", copies - 1);
  }
  // Dups and drops are counted before this cap. The cap stops at vframes: with MaxFrames 100,
  // frameNumber_ 99 and 3 copies, only 1 copy is left; at or past the limit nothing is encoded.
  copies = std::min(copies, settings_.MaxFrames - frameNumber_);
  if (copies <= 0)
    return;

  // Without filters the picture path runs here, once for all the copies.
  std::vector<AVFramePtr> pictures;
  if (picture) {
    pictures.emplace_back(ff::av_frame_alloc());
    ff::av_frame_ref(pictures.back().get(), picture);
  } else {
    pictures_.Push(decoded, pictures);
  }
  for (AVFramePtr& each : pictures) {
    // The stop request is checked before every copy, so a long run of duplicates can end early;
    // syncOpts_ and frameNumber_ advance only for copies actually sent.
    for (int i = 0; i < copies && !stop_.load(); ++i) {
      AVFramePtr toEncode(ff::av_frame_alloc());
      ff::av_frame_ref(toEncode.get(), each.get());
      toEncode->pts = syncOpts_;
      toEncode->pict_type = AV_PICTURE_TYPE_NONE;
      toEncode->interlaced_frame = decoded->interlaced_frame;
      if (encoder_->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
        toEncode->top_field_first =
            settings_.TopFieldFirst == -1 ? decoded->top_field_first : settings_.TopFieldFirst;
      toEncode->quality =
          static_cast<int>(settings_.SameQuality ? inputQuality : encoder_->global_quality);
      if (Encode(toEncode.get()) > 0 && previewSink_)
        previewSink_(toEncode.get());
      ++syncOpts_;
      ++frameNumber_;
    }
  }
}

void TVideoOutput::ReadStatistics(const AVPacket* packet) {
  // The coded picture's statistics: quality (32 bits, little-endian), picture type, the number
  // of error values, two spare bytes, then the per-plane squared errors (64 bits each).
  for (int i = 0; i < packet->side_data_elems; ++i) {
    const AVPacketSideData& side = packet->side_data[i];
    if (side.type != AV_PKT_DATA_QUALITY_STATS || side.size < 4)
      continue;
    // The first four bytes are taken as a little-endian integer: data[0] = 16 with the other three
    // bytes 0 gives quality 16.
    lastQuality_ = static_cast<float>(side.data[0] | (side.data[1] << 8) | (side.data[2] << 16) |
                                      (side.data[3] << 24));
    if (side.size >= 6)
      lastPictType_ = side.data[4];
    // At most three error values are read, one per lastError_ slot, and a short block ends the
    // loop early: with size 24 only two fit, because the third would need bytes 24 to 31.
    const int errors = side.size >= 6 ? std::min<int>(side.data[5], 3) : 0;
    for (int e = 0; e < errors && 8 + 8 * (e + 1) <= static_cast<int>(side.size); ++e) {
      uint64_t value = 0;
      // The eight bytes are assembled from the highest one down, so they are read as a
      // little-endian 64-bit number.
      for (int b = 7; b >= 0; --b)
        value = (value << 8) | side.data[8 + 8 * e + b];
      lastError_[e] = static_cast<double>(value);
    }
  }
}

int TVideoOutput::Encode(AVFrame* frame) {
  // A null frame asks the encoder to drain. AVERROR_EOF from an encoder that is already drained is
  // not treated as an error.
  int ret = ff::avcodec_send_frame(encoder_, frame);
  if (ret < 0 && ret != AVERROR_EOF)
    throw FFmpegException("Video encoding failed");
  for (int packets = 0;; ++packets) {
    ret = ff::avcodec_receive_packet(encoder_, packet_.get());
    // EAGAIN means the encoder wants more input and EOF means it is fully drained; either one ends
    // this call with the count so far.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return packets;
    if (ret < 0)
      throw FFmpegException("Video encoding failed");
    ReadStatistics(packet_.get());
    counters_.VideoSize += packet_->size;
    if (passLog_ && encoder_->stats_out)
      std::fputs(encoder_->stats_out, passLog_.get());
    // The size is kept before the sink runs and before av_packet_unref, which leaves the packet
    // empty for the next receive.
    const int codedSize = packet_->size;
    packetSink_(packet_.get());
    ff::av_packet_unref(packet_.get());
    if (codedSink_)
      codedSink_(*this, codedSize);
  }
}
